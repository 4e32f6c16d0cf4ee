#!/usr/bin/env python3
"""The Wireshark dissector tools/wireshark/tvk.lua against real captures.

tvk_search services simulated devices (tvk_devsim on loopback) through a
search, firmware updates of both page families and of protocol versions 2,
3 and 4, an EEPROM backup and restore, IO port reads and writes and a ping,
each run saved with --pcap; then a configuration write, a reset, a format
and a MAC branding. tshark decodes every capture with the
dissector, and the decoded fields are compared with what was sent: the
images, the backup file, the port values, the MACs. A capture with one
corrupted datagram is flagged by the checksum's expert warning.

  dissector_test.py TVK_SEARCH TVK_DEVSIM TVK_LUA

Exits with 77 (skipped) when tshark is not installed.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEVICE_PORT = 50123

# The simulated devices: MAC, the device line, and what its search reply
# must decode to (the fields tshark prints, "" for a field the reply's
# version does not carry).
DEVICES = {
    "02:00:00:00:00:31": (
        "version=4 product=49 mode=boot ip=127.0.1.31 link=6 status=7 flags=0x17 port=8080 "
        "eeprom=pattern io=0xFF,0xFF,0xA5,0xFF io_inputs=0,0,0,0",
        {"tvk.version": "4", "tvk.product_id": "49", "tvk.product_name": "Stellar Power Node",
         "tvk.bl_version": "v2.7", "tvk.fw_version": "v1.5", "tvk.bootloader_mode": "1",
         "tvk.ip": "127.0.1.31", "tvk.link_mode": "6", "tvk.link_status": "0x07",
         "tvk.flags": "0x17", "tvk.flags.ip_acl": "1", "tvk.http_port": "8080",
         "tvk.variant_count": "", "tvk.family": "2",
         "tvk.device_text": "Stellar Power Node v1.5, BOOT-LDR (v2.7)"}),
    "02:00:00:00:00:04": (
        "version=3 product=4 mode=boot ip=127.0.1.4 bl=2.9 port=8081 flags=1",
        {"tvk.version": "3", "tvk.product_id": "4", "tvk.product_name": "Net Relay Box",
         "tvk.bl_version": "v2.9", "tvk.fw_version": "", "tvk.bootloader_mode": "1",
         "tvk.ip": "127.0.1.4", "tvk.link_mode": "", "tvk.link_status": "",
         "tvk.flags": "0x01", "tvk.flags.ip_acl": "0", "tvk.http_port": "8081",
         "tvk.variant_count": "0", "tvk.family": "1",
         "tvk.device_text": "Net Relay Box, BOOT-LDR (v2.9)"}),
    "02:00:00:00:00:17": (
        "version=2 product=17 mode=boot ip=127.0.1.17 short_page_ack=yes",
        {"tvk.version": "2", "tvk.product_id": "17", "tvk.product_name": "Stellar Power Node",
         "tvk.bl_version": "v2.7", "tvk.fw_version": "", "tvk.bootloader_mode": "1",
         "tvk.ip": "127.0.1.17", "tvk.http_port": "", "tvk.family": "2",
         "tvk.device_text": "Stellar Power Node, BOOT-LDR (v2.7)"}),
    "02:00:00:00:00:01": (
        "version=3 product=1 variants=8 mode=firmware fw=3.2 ip=127.0.1.1 name=Lab-Rack",
        {"tvk.version": "3", "tvk.product_id": "1", "tvk.product_name": "Stellar Power Node",
         "tvk.bl_version": "", "tvk.fw_version": "v3.2", "tvk.bootloader_mode": "0",
         "tvk.variant_count": "8", "tvk.family": "1",
         "tvk.device_text": "Stellar Power Node 8x - v3.2"}),
    # Refuses page 1 with status 7 and every EEPROM read with error 5.
    "02:00:00:00:00:E5": (
        "version=4 product=49 mode=boot fw=none ip=127.0.1.229 link=auto status=0 "
        "refuse_page=1:7 answer_status=eeprom_read:5",
        {"tvk.version": "4", "tvk.product_id": "49", "tvk.bl_version": "v2.7",
         "tvk.fw_version": "v255.255", "tvk.link_mode": "255", "tvk.link_status": "0x00",
         "tvk.device_text": "Stellar Power Node v2.7"}),
}
V4, ATMEL, SHORT_ACK, NAMED, REFUSING = DEVICES

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_devsim(devsim, work):
    """The devices on a free loopback port; tries again when the port was taken."""
    for _ in range(5):
        port = free_port()
        log = os.path.join(work, "devsim.log")
        args = [devsim, "--quiet", "--listen", "127.0.0.1", "--port", str(port),
                "--name-interval", "150", "--once-and-exit-after", "300000"]
        for mac, (line, _) in DEVICES.items():
            args += ["--device", f"mac={mac} {line}"]
        sim = subprocess.Popen(args, stdout=open(log, "w"), stderr=subprocess.STDOUT)
        for _ in range(300):
            text = open(log).read()
            if "ready: " in text:
                return sim, port
            if sim.poll() is not None:
                break
            time.sleep(0.1)
        sim.kill()
        sim.wait()
    sys.exit("tvk_devsim did not start:\n" + open(log).read())


class Run:
    """tvk_search runs and tshark reads of their captures."""

    def __init__(self, search, lua, port, work):
        self.search, self.lua, self.port, self.work = search, lua, port, work

    def tvk_search(self, name, *args, expect_rc=0):
        pcap = os.path.join(self.work, name + ".pcap")
        cmd = [self.search, *args, "--broadcast", "127.0.0.1", "--device-port", str(self.port),
               "--bind", "127.0.0.1", "--local-port", "0", "--search-time", "400", "--pcap", pcap]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=120, cwd=self.work)
        if expect_rc is not None and done.returncode != expect_rc:
            sys.exit(f"{' '.join(cmd)} ended with {done.returncode}:\n{done.stdout}{done.stderr}")
        return pcap

    def tshark(self, pcap, *args, decode_as=True):
        cmd = ["tshark", "-n", "-r", pcap, "-X", "lua_script:" + self.lua]
        if decode_as:
            cmd += ["-d", f"udp.port=={self.port},tvk"]
        done = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=120)
        if done.returncode != 0 or "Lua" in done.stderr:
            sys.exit(f"{' '.join(cmd + list(args))} failed:\n{done.stderr}")
        return done.stdout

    def rows(self, pcap, display_filter, *names, decode_as=True):
        """One dict per frame that passes the filter (two passes, so that
        "response in" is known), the fields by name."""
        args = ["-2", "-Y", display_filter, "-T", "fields", "-E", "separator=/t"]
        for n in ("frame.number",) + names:
            args += ["-e", n]
        out = self.tshark(pcap, *args, decode_as=decode_as)
        rows = []
        for line in out.splitlines():
            values = line.split("\t")
            rows.append(dict(zip(("frame.number",) + names, values)))
        return rows


def search_checks(run):
    pcap = run.tvk_search("search")
    names = tuple(sorted({k for _, fields in DEVICES.values() for k in fields}))
    replies = run.rows(pcap, "tvk.command == 1 && tvk.reply == 1", "tvk.mac", "tvk.request_in", *names)
    requests = run.rows(pcap, "tvk.command == 1 && tvk.reply == 0", "tvk.version", "tvk.response_in")
    check(sorted(r["tvk.version"] for r in requests) == ["2", "3", "4"],
          f"search requests of versions 2, 3 and 4: {requests}")
    request_frames = {r["frame.number"] for r in requests}
    seen = {}
    for r in replies:
        seen.setdefault(r["tvk.mac"].upper(), r)
        check(r["tvk.request_in"] in request_frames, f"search reply {r['frame.number']} links a request")
    for mac, (_, expected) in DEVICES.items():
        reply = seen.get(mac)
        if not check(reply is not None, f"a search reply of {mac}"):
            continue
        for field, value in expected.items():
            check(reply[field] == value, f"{mac} {field}: {reply[field]!r}, expected {value!r}")
    # Each request links every reply that followed it.
    linked = sum(len(r["tvk.response_in"].split(",")) for r in requests if r["tvk.response_in"])
    check(linked == len(replies), f"{linked} replies linked to the requests, {len(replies)} replies")
    names = run.rows(pcap, "tvk.command == 8", "tvk.mac", "tvk.device_name", "_ws.col.Info")
    check(names and all(r["tvk.mac"].upper() == NAMED and r["tvk.device_name"] == "Lab-Rack"
                        for r in names), f"device-name datagrams of {NAMED}: {names}")


def firmware_image(path, pages_of, page_size, product=None):
    data = bytearray((i * 7 + 3) % 251 for i in range(pages_of * page_size - 60))
    if product is not None:  # the identification block of family-2 images
        data[64:75] = bytes([0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, product, 2, 5])
    with open(path, "wb") as f:
        f.write(data)
    xor = 0
    for b in data:
        xor ^= b
    pages = len(data) // page_size + 1
    padded = bytes(data) + bytes(pages * page_size - len(data))
    return [padded[i * page_size:(i + 1) * page_size] for i in range(pages)], xor


def page_checks(run, pcap, mac, pages, xor, page_size, ack_form):
    count = len(pages)
    prepare = run.rows(pcap, "tvk.command == 3 && tvk.reply == 0", "tvk.mac", "tvk.page_count",
                       "tvk.image_xor", "tvk.family")
    check([(r["tvk.mac"].upper(), r["tvk.page_count"], int(r["tvk.image_xor"], 16)) for r in prepare]
          == [(mac, str(count), xor)], f"{mac}: prepare of {count} pages, XOR {xor:#x}: {prepare}")
    writes = run.rows(pcap, "tvk.command == 4 && tvk.reply == 0", "tvk.mac", "tvk.page", "tvk.page_size",
                      "tvk.page_data", "tvk.response_in", "_ws.col.Info")
    check([r["tvk.page"] for r in writes] == [str(n) for n in range(count)],
          f"{mac}: pages 0 to {count - 1} written in order: {[r['tvk.page'] for r in writes]}")
    for r in writes:
        n = int(r["tvk.page"] or 0)
        check(r["tvk.mac"].upper() == mac and r["tvk.page_size"] == str(page_size),
              f"{mac}: page {n} to its MAC with {page_size}-byte pages: {r['tvk.mac']} {r['tvk.page_size']}")
        check(n < count and bytes.fromhex(r["tvk.page_data"].replace(":", "")) == pages[n],
              f"{mac}: page {n} carries the image's page")
        check(r["_ws.col.Info"].startswith(f"Writing Page {n}..."), f"{mac}: info {r['_ws.col.Info']!r}")
        check(r["tvk.response_in"] != "", f"{mac}: page {n} has its acknowledgement linked")
    page_of_frame = {r["frame.number"]: r["tvk.page"] for r in writes}
    acks = run.rows(pcap, "tvk.command == 4 && tvk.reply == 1", "tvk.mac", "tvk.page", "tvk.status",
                    "tvk.ack_form", "tvk.request_in", "_ws.col.Info")
    check([r["tvk.page"] for r in acks] == [str(n) for n in range(count)],
          f"{mac}: acknowledgements of pages 0 to {count - 1}: {[r['tvk.page'] for r in acks]}")
    for r in acks:
        check(r["tvk.ack_form"] == str(ack_form) and r["tvk.status"] == "0",
              f"{mac}: {ack_form}-byte acknowledgement with status 0: {r}")
        check(page_of_frame.get(r["tvk.request_in"]) == r["tvk.page"],
              f"{mac}: acknowledgement of page {r['tvk.page']} links the request of that page")
        check(r["_ws.col.Info"] == f"Page {r['tvk.page']} ... OK [{mac}]", f"{mac}: info {r['_ws.col.Info']!r}")


def firmware_checks(run):
    # Version 4, ColdFire: page numbers high byte first, 15-byte acknowledgements.
    pages, xor = firmware_image(os.path.join(run.work, "fw49.bin"), 3, 512, product=49)
    # Not verified: a verified device runs its firmware, and the EEPROM
    # checks below need its boot loader.
    pcap = run.tvk_search("flash49", "flash", "fw49.bin", "--mac", V4, "--no-backup", "--no-verify")
    page_checks(run, pcap, V4, pages, xor, 512, 15)

    # Version 3, Atmel: page numbers and count low byte first, 15-byte
    # acknowledgements with the page low byte first at 12.
    atmel_pages, xor = firmware_image(os.path.join(run.work, "fw4.bin"), 5, 128)
    atmel = run.tvk_search("flash4", "flash", "fw4.bin", "--mac", ATMEL, "--no-backup", "--no-verify")
    page_checks(run, atmel, ATMEL, atmel_pages, xor, 128, 15)

    # Version 2, Freescale, 13-byte acknowledgements: the page is the request's.
    # (tvk_search does not end this job by itself; the capture holds the
    # whole transfer once it gives up.)
    pages, xor = firmware_image(os.path.join(run.work, "fw17.bin"), 2, 512, product=17)
    pcap = run.tvk_search("flash17", "flash", "fw17.bin", "--mac", SHORT_ACK, "--no-backup", "--no-verify",
                          "--timeout", "3", expect_rc=None)
    page_checks(run, pcap, SHORT_ACK, pages, xor, 512, 13)

    # Without the search replies the family is unknown: both readings.
    blind = os.path.join(run.work, "flash4-without-search.pcap")
    run.tshark(atmel, "-Y", "!(tvk.command == 1)", "-w", blind)
    writes = run.rows(blind, "tvk.command == 4 && tvk.reply == 0", "tvk.page", "tvk.page.low_first",
                      "tvk.page.high_first")
    count = len(atmel_pages)
    check([r["tvk.page.low_first"] for r in writes] == [str(n) for n in range(count)]
          and [r["tvk.page.high_first"] for r in writes] == [str(n * 256) for n in range(count)]
          and all(r["tvk.page"] == "" for r in writes),
          f"unknown family: page numbers both ways: {writes}")
    noted = run.rows(blind, "tvk.family_unknown && tvk.command == 4")
    check(len(noted) == len(writes), "unknown family: an expert note on every page")


# Block plan of a whole EEPROM save and restore: (address, count).
READ_PLAN = [(0, 512)] + [(512 * k - 6, 512) for k in range(1, 15)] + [(7674, 511)]
WRITE_PLAN = [(0, 506)] + READ_PLAN[1:]


def eeprom_checks(run):
    pcap = run.tvk_search("backup", "backup", "--mac", V4, "--backup-dir", "saved")
    saved = [os.path.join(run.work, "saved", f) for f in os.listdir(os.path.join(run.work, "saved"))]
    image = open(saved[0], "rb").read()
    reads = [r for r in run.rows(pcap, "tvk.command == 13 && tvk.reply == 0", "tvk.mac",
                                 "tvk.eeprom_address", "tvk.eeprom_count")
             if r["tvk.eeprom_count"] != "32"]  # not the name query at search end
    # A backup reads the EEPROM twice and keeps it once both reads agree.
    check([(int(r["tvk.eeprom_address"]), int(r["tvk.eeprom_count"])) for r in reads] == READ_PLAN * 2,
          f"EEPROM reads at the block plan's addresses: {[r['tvk.eeprom_address'] for r in reads]}")
    check(all(r["tvk.mac"].upper() == V4 for r in reads), "EEPROM reads to the device's MAC")
    replies = [r for r in run.rows(pcap, "tvk.command == 13 && tvk.reply == 1", "tvk.eeprom_address",
                                   "tvk.eeprom_count", "tvk.eeprom_data", "_ws.col.Info")
               if r["tvk.eeprom_count"] != "32"]
    for n, r in enumerate(replies):
        block = n % len(READ_PLAN)
        data = bytes.fromhex(r["tvk.eeprom_data"].replace(":", ""))
        address, count = READ_PLAN[block]
        check((int(r["tvk.eeprom_address"]), len(data)) == (address, count),
              f"read reply {block}: address {r['tvk.eeprom_address']} (from its request), {len(data)} bytes")
        # The tool stores block 0 behind the MAC, the others at 512 x block.
        stored = image[6:512] if block == 0 else image[512 * block:512 * block + count]
        check(data[:len(stored)] == stored, f"read reply {block}: the data the backup file holds")
        check(r["_ws.col.Info"].startswith(f"EEPROM 0x{address:04X}: {count} bytes"),
              f"read reply info {r['_ws.col.Info']!r}")
    check(len(replies) == 32, f"32 read replies (two reads), not {len(replies)}")

    pcap = run.tvk_search("restore", "restore", saved[0], "--mac", V4)
    writes = run.rows(pcap, "tvk.command == 14 && tvk.reply == 0", "tvk.mac", "tvk.eeprom_address",
                      "tvk.eeprom_count", "tvk.eeprom_data", "tvk.response_in")
    check([(int(r["tvk.eeprom_address"]), int(r["tvk.eeprom_count"])) for r in writes] == WRITE_PLAN,
          f"EEPROM writes at the block plan's addresses: {[r['tvk.eeprom_address'] for r in writes]}")
    for block, r in enumerate(writes):
        data = bytes.fromhex(r["tvk.eeprom_data"].replace(":", ""))
        start = 6 if block == 0 else 512 * block
        check(data == image[start:start + len(data)] and r["tvk.response_in"] != "",
              f"write {block}: the file's bytes from {start}, answered")
    acks = run.rows(pcap, "tvk.command == 14 && tvk.reply == 1", "tvk.status", "_ws.col.Info")
    check([r["_ws.col.Info"] for r in acks]
          == [f"EEPROM write 0x{a:04X} OK [{V4}]" for a, _ in WRITE_PLAN], f"write replies: {acks}")


def io_and_ping_checks(run):
    cases = [  # (command words, request info, reply info, port, reply value)
        (["io", "write", "3", "0x5A"], f"write IO port P3 = 0x5A (01011010) [{V4}]",
         f"write IO port P3: reads 0x5A (01011010) [{V4}]", "3", "0x5a"),
        (["io", "read", "2"], f"read IO port P2 [{V4}]",
         f"read IO port P2 = 0xA5 (10100101) [{V4}]", "2", "0xa5"),
    ]
    for words, request_info, reply_info, port, value in cases:
        pcap = run.tvk_search("io-" + words[1], *words, "--mac", V4)
        rows = run.rows(pcap, "tvk.command == 6 || tvk.command == 7", "tvk.reply", "tvk.mac",
                        "tvk.io_port", "tvk.io_value", "tvk.io_binary", "_ws.col.Info")
        check([r["_ws.col.Info"] for r in rows] == [request_info, reply_info], f"io {words}: {rows}")
        check(all(r["tvk.io_port"] == port and r["tvk.mac"].upper() == V4 for r in rows),
              f"io {words}: port {port} on request and reply")
        if check(len(rows) == 2, f"io {words}: request and reply"):
            reply = rows[1]
            check(reply["tvk.io_value"].lower() == value
                  and reply["tvk.io_binary"] == format(int(value, 16), "08b"),
                  f"io {words}: reply value {reply['tvk.io_value']} {reply['tvk.io_binary']}")

    pcap = run.tvk_search("ping", "ping", "--mac", V4)
    rows = run.rows(pcap, "tvk.command == 9", "tvk.reply", "tvk.mac", "tvk.ping_sequence",
                    "tvk.ping_filler_length", "tvk.ping_filler", "tvk.response_in", "tvk.request_in")
    if check(len(rows) == 2, f"one ping and its reply: {rows}"):
        request, reply = rows
        check(request["tvk.ping_sequence"] == "0" and reply["tvk.ping_sequence"] == "0",
              "the first ping carries sequence number 0")
        check(request["tvk.ping_filler_length"] == "64"
              and bytes.fromhex(request["tvk.ping_filler"].replace(":", "")) == bytes(range(1, 65)),
              "the ping's filler is 1 to 64")
        check(request["tvk.response_in"] == reply["frame.number"]
              and reply["tvk.request_in"] == request["frame.number"], "ping and reply linked")
        check(request["tvk.mac"].upper() == V4, "the ping goes to the device's MAC")
    return pcap


def error_checks(run):
    """A refused page and an EEPROM read error: the status and error codes
    as the tool logs them, with the device-error expert note."""
    run.tvk_search("refused", "flash", "fw49.bin", "--mac", REFUSING, "--no-backup", "--retries", "0",
                   expect_rc=1)
    pcap = os.path.join(run.work, "refused.pcap")
    acks = run.rows(pcap, "tvk.command == 4 && tvk.reply == 1", "tvk.page", "tvk.status", "_ws.col.Info")
    check([(r["tvk.page"], r["tvk.status"], r["_ws.col.Info"]) for r in acks]
          == [("0", "0", f"Page 0 ... OK [{REFUSING}]"),
              ("1", "7", f"Page write Error (7), Pagenum 1 [{REFUSING}]")], f"refused page: {acks}")
    noted = run.rows(pcap, "tvk.error_status && tvk.command == 4")
    check([r["frame.number"] for r in noted] == [acks[-1]["frame.number"]] if acks else False,
          f"the refused page alone has the device-error note: {noted}")

    pcap = run.tvk_search("read-error", "backup", "--mac", REFUSING, "--backup-dir", "failed", expect_rc=1)
    replies = run.rows(pcap, "tvk.command == 13 && tvk.reply == 1 && tvk.eeprom_count != 32",
                       "tvk.eeprom_error", "_ws.col.Info")
    check(replies != [] and all(r["tvk.eeprom_error"] == "5" and
                                r["_ws.col.Info"].endswith(f": got TVK Error 5 [{REFUSING}]") for r in replies),
          f"EEPROM read errors: {replies}")


def maintenance_checks(run):
    """Configuration write in all three versions, reset, format and MAC
    branding: the request's fields and the reply's log-like info."""
    pcap = run.tvk_search("config", "config", "--http-port", "8082", "--dhcp", "on",
                          "--mac", V4, "--mac", ATMEL, "--mac", SHORT_ACK)
    rows = run.rows(pcap, "tvk.command == 2", "tvk.reply", "tvk.mac", "tvk.ip", "tvk.link_mode",
                    "tvk.flags.dhcp", "tvk.http_port", "tvk.request_in", "_ws.col.Info")
    requests = {r["tvk.mac"].upper(): r for r in rows if r["tvk.reply"] == "0"}
    expected = {  # MAC: (IP, link mode, HTTP port): the fields each version carries
        V4: ("127.0.1.31", "6", "8082"), ATMEL: ("127.0.1.4", "", "8082"),
        SHORT_ACK: ("127.0.1.17", "", "")}
    for mac, (ip, link, http) in expected.items():
        r = requests.get(mac)
        if check(r is not None, f"config request to {mac}"):
            check((r["tvk.ip"], r["tvk.link_mode"], r["tvk.flags.dhcp"], r["tvk.http_port"])
                  == (ip, link, "1", http), f"config request to {mac}: {r}")
    replies = [r for r in rows if r["tvk.reply"] == "1"]
    check(sorted(r["_ws.col.Info"] for r in replies) == sorted(f"Config saved! [{m}]" for m in expected)
          and all(r["tvk.request_in"] for r in replies), f"config replies: {replies}")

    today = time.localtime()
    cases = [  # (tvk_search words, command, request info, reply info)
        (["reset", "--mac", V4, "--no-backup"], 5, f"Reset to factory settings [{V4}]",
         f"Reset: EEProm sucessfully deleted! [{V4}]"),
        (["format", "--mac", ATMEL, "--no-backup"], 12, f"Format EEPROM [{ATMEL}]",
         f"Format: EEProm sucessfully deleted! [{ATMEL}]"),
        (["brand", "cookie.bin", "--mac", SHORT_ACK], 10,
         f"set MAC address 00:11:22:33:44:55, date "
         f"{today.tm_mday:02d}.{today.tm_mon:02d}.{today.tm_year} [{SHORT_ACK}]",
         f"Mac Address branded! [{SHORT_ACK}]"),
    ]
    with open(os.path.join(run.work, "cookie.bin"), "wb") as f:
        f.write(bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66]))
    for words, command, request_info, reply_info in cases:
        pcap = run.tvk_search(words[0], *words)
        rows = run.rows(pcap, f"tvk.command == {command}", "_ws.col.Info")
        check([r["_ws.col.Info"] for r in rows] == [request_info, reply_info], f"{words[0]}: {rows}")


def pcap_records(data):
    """(offset of the packet data, length) of each record of a classic pcap."""
    records, at = [], 24
    while at + 16 <= len(data):
        length = struct.unpack_from("<I", data, at + 8)[0]
        records.append((at + 16, length))
        at += 16 + length
    return records


def edited_capture(source, target, edit):
    """A copy of a RAW-IPv4 capture with edit(ip_packet, frame_number)
    applied to each packet; each edited packet's UDP checksum is zeroed
    ("none")."""
    data = bytearray(open(source, "rb").read())
    for number, (at, length) in enumerate(pcap_records(data), start=1):
        packet = data[at:at + length]
        if edit(packet, number):
            packet[26:28] = b"\0\0"
            data[at:at + length] = packet
    open(target, "wb").write(data)


def checksum_checks(run, ping_pcap):
    clean = run.rows(ping_pcap, "tvk.checksum.bad", "tvk.command")
    check(clean == [], f"no checksum warnings in a capture of the tool: {clean}")
    request = run.rows(ping_pcap, "tvk.command == 9 && tvk.reply == 0")[0]["frame.number"]

    def corrupt(packet, number):
        if str(number) != request:
            return False
        packet[28 + 30] ^= 0x40  # a filler byte
        return True

    bad = os.path.join(run.work, "bad-checksum.pcap")
    edited_capture(ping_pcap, bad, corrupt)
    flagged = run.rows(bad, "tvk.checksum.bad", "tvk.checksum.good", "_ws.expert.severity",
                       "_ws.col.Info")
    check([r["frame.number"] for r in flagged] == [request],
          f"only the corrupted frame {request} is flagged: {flagged}")
    if flagged:
        check(flagged[0]["tvk.checksum.good"] == "0" and "Checksum Error!" in flagged[0]["_ws.col.Info"],
              f"the corrupted frame says so: {flagged[0]}")
    return bad


def port_table_checks(run, bad_pcap):
    """Without "Decode As", the standard ports alone make a capture TVK:
    the capture with the corrupted ping moved to the devices' port 50123
    and the tool's port 50124. The heuristic takes no datagram with a wrong
    checksum, so the corrupted ping is decoded through the port table."""
    def to_standard_ports(packet, _):
        for at in (20, 22):
            port = struct.unpack_from(">H", packet, at)[0]
            struct.pack_into(">H", packet, at, DEVICE_PORT if port == run.port else DEVICE_PORT + 1)
        return True

    moved = os.path.join(run.work, "standard-ports.pcap")
    edited_capture(bad_pcap, moved, to_standard_ports)
    rows = run.rows(moved, "tvk.command == 9", "tvk.reply", "tvk.checksum.good", "tvk.ping_sequence",
                    decode_as=False)
    check([(r["tvk.reply"], r["tvk.checksum.good"], r["tvk.ping_sequence"]) for r in rows]
          == [("0", "0", "0"), ("1", "1", "0")], f"ports 50123 and 50124 decode as TVK: {rows}")


def main():
    search, devsim, lua = sys.argv[1:4]
    if shutil.which("tshark") is None:
        print("SKIP: tshark is not installed (bash scripts/setup.sh installs it)")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        sim, port = start_devsim(devsim, work)
        try:
            run = Run(search, os.path.abspath(lua), port, work)
            search_checks(run)
            firmware_checks(run)
            eeprom_checks(run)
            ping_pcap = io_and_ping_checks(run)
            bad_pcap = checksum_checks(run, ping_pcap)
            port_table_checks(run, bad_pcap)
            error_checks(run)
            maintenance_checks(run)
        finally:
            sim.kill()
            sim.wait()
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("PASS: the dissector decodes what the tool sent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
