#include "sim/server/server_options.h"

#include <functional>
#include <map>

namespace tvk::sim {

namespace {

bool parse_listen_address(const std::string& text, Ipv4& address, std::string& error) {
  if (!parse_ipv4(text, address)) {
    error = "--listen needs a dotted IPv4 address, not '" + text + "'";
    return false;
  }
  if (!is_loopback(address) && !is_unspecified(address)) {
    error = "--listen " + text +
            " refused: only 127.x.x.x (or 0.0.0.0 inside a private "
            "network namespace) is served";
    return false;
  }
  return true;
}

// "127.0.0.1" or "127.0.0.1:50124"; the port defaults to the tool's port.
bool parse_notify(const std::string& text, UdpEndpoint& endpoint, std::string& error) {
  const std::size_t colon = text.find(':');
  std::uint32_t port = 50124;
  if (!parse_ipv4(text.substr(0, colon), endpoint.address) ||
      (colon != std::string::npos && !parse_number(text.substr(colon + 1), 65535, port)) ||
      port == 0) {
    error = "--notify needs ADDR or ADDR:PORT, not '" + text + "'";
    return false;
  }
  if (!is_loopback(endpoint.address)) {
    error = "--notify " + text + " refused: name datagrams go to 127.x.x.x addresses only";
    return false;
  }
  endpoint.port = static_cast<std::uint16_t>(port);
  return true;
}

bool parse_count(const std::string& option, const std::string& text, std::uint32_t max,
                 std::uint32_t& value, std::string& error) {
  if (parse_number(text, max, value)) return true;
  error = option + " needs a number up to " + std::to_string(max) + ", not '" + text + "'";
  return false;
}

using ValueOption =
    std::function<bool(const std::string& value, ServerOptions&, std::string& error)>;

const std::map<std::string, ValueOption>& value_options() {
  static const std::map<std::string, ValueOption> options{
      {"--listen",
       [](auto& v, auto& o, auto& e) { return parse_listen_address(v, o.listen_address, e); }},
      {"--port",
       [](auto& v, auto& o, auto& e) {
         std::uint32_t port = 0;
         if (!parse_count("--port", v, 65535, port, e)) return false;
         if (port == 0) {
           e = "--port 0 is not served: every device socket needs the same fixed port";
           return false;
         }
         o.port = static_cast<std::uint16_t>(port);
         return true;
       }},
      {"--devices",
       [](auto& v, auto& o, auto&) {
         o.device_files.push_back(v);
         return true;
       }},
      {"--device",
       [](auto& v, auto& o, auto&) {
         o.device_lines.push_back(v);
         return true;
       }},
      {"--replay",
       [](auto& v, auto& o, auto&) {
         o.replay_file = v;
         return true;
       }},
      {"--capture-port",
       [](auto& v, auto& o, auto& e) {
         std::uint32_t port = 0;
         if (!parse_count("--capture-port", v, 65535, port, e)) return false;
         o.capture_port = static_cast<std::uint16_t>(port);
         return true;
       }},
      {"--fault", [](auto& v, auto& o, auto& e) { return parse_fault_rates(v, o.faults, e); }},
      {"--reply-fault",
       [](auto& v, auto& o, auto& e) { return parse_fault_rates(v, o.faults, e); }},
      {"--request-fault",
       [](auto& v, auto& o, auto& e) { return parse_fault_rates(v, o.request_faults, e); }},
      {"--seed",
       [](auto& v, auto& o, auto& e) { return parse_count("--seed", v, 0xFFFFFFFFu, o.seed, e); }},
      {"--name-interval",
       [](auto& v, auto& o, auto& e) {
         return parse_count("--name-interval", v, 86400000, o.name_interval_ms, e);
       }},
      {"--notify",
       [](auto& v, auto& o, auto& e) {
         UdpEndpoint endpoint;
         if (!parse_notify(v, endpoint, e)) return false;
         o.notify = endpoint;
         return true;
       }},
      {"--once-and-exit-after",
       [](auto& v, auto& o, auto& e) {
         std::uint32_t ms = 0;
         if (!parse_count("--once-and-exit-after", v, 86400000, ms, e)) return false;
         o.exit_after_ms = ms;
         return true;
       }},
  };
  return options;
}

bool apply_flag(const std::string& name, ServerOptions& options) {
  if (name == "--demo")
    options.demo = true;
  else if (name == "--quiet")
    options.quiet = true;
  else if (name == "--help" || name == "-h")
    options.help = true;
  else
    return false;
  return true;
}

}  // namespace

bool parse_server_options(const std::vector<std::string>& args, ServerOptions& options,
                          std::string& error) {
  ServerOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (const std::size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (!inline_value && apply_flag(name, parsed)) continue;
    const auto option = value_options().find(name);
    if (option == value_options().end()) {
      error = "unknown option '" + args[i] + "'";
      return false;
    }
    if (!inline_value && i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    const std::string value = inline_value ? *inline_value : args[++i];
    if (!option->second(value, parsed, error)) return false;
  }
  const bool simulated = parsed.demo || !parsed.device_files.empty() || !parsed.device_lines.empty();
  const bool replay = !parsed.replay_file.empty();
  if (!parsed.help && !simulated && !replay) {
    error = "no devices: give --demo, --devices FILE, --device \"key=value ...\" or --replay FILE";
    return false;
  }
  if (replay && (simulated || parsed.name_interval_ms > 0)) {
    error = "--replay serves the devices of the capture alone: not with --demo, --devices, "
            "--device or --name-interval";
    return false;
  }
  if (parsed.capture_port && !replay) {
    error = "--capture-port goes with --replay";
    return false;
  }
  options = std::move(parsed);
  return true;
}

std::string server_usage() {
  return "Usage: tvk_devsim [options]\n"
         "Serves simulated TVK devices, or replays a capture of real ones, over UDP on\n"
         "loopback.\n"
         "\n"
         "Options:\n"
         "  --listen ADDR            address to serve on (default 127.0.0.1; 127.x.x.x,\n"
         "                           or 0.0.0.0 inside a private network namespace)\n"
         "  --port N                 device port (default 50123)\n"
         "  --devices FILE           device descriptions, one device per line\n"
         "  --device \"k=v ...\"       one device (repeatable)\n"
         "  --demo                   the built-in demo network\n"
         "  --replay FILE.pcap       answer as the devices of a capture did (one the tool\n"
         "                           saved with --pcap or \"Save Trace as pcap...\"), instead\n"
         "                           of simulating devices; see \"Replay\" below\n"
         "  --capture-port N         the devices' port in the capture (default: where its\n"
         "                           search requests went, else 50123)\n"
         "  --reply-fault FAULTS     faults on the replies, on the way back to the tool\n"
         "                           (--fault is the same); FAULTS is a list of\n"
         "                           drop=P,dup=P,delay=P,delay_ms=MS,reorder=P,\n"
         "                           corrupt=P,wrong_page=P with probabilities P of 0..1;\n"
         "                           wrong_page: a page acknowledgement names the\n"
         "                           page after its own\n"
         "  --request-fault FAULTS   the same faults on the requests, on their way to\n"
         "                           the devices\n"
         "  --seed N                 seed of the fault injection (default 1)\n"
         "  --name-interval MS       send product-1 devices' name datagrams every MS ms\n"
         "                           to the last tool that sent a request (0 = off)\n"
         "  --notify ADDR[:PORT]     send name datagrams there instead (127.x.x.x only)\n"
         "  --quiet                  do not log requests\n"
         "  --once-and-exit-after MS\n"
         "                           exit after MS milliseconds\n"
         "\n"
         "Device descriptions:\n"
         "  One device per line of a --devices file, or per --device, as key=value\n"
         "  pairs; values with blanks in quotes.\n"
         "\n"
         "  version=2|3|4            protocol version (default 4)\n"
         "  product=ID               product id (default 49)\n"
         "  mode=boot|firmware       boot loader or firmware running (default firmware)\n"
         "  bl=M.N fw=M.N|none       boot-loader and firmware versions (default 2.7, 1.5)\n"
         "  variants=N               variant count (versions 2 and 3)\n"
         "  mac=HH:HH:HH:HH:HH:HH    MAC address (default 02:00:00:00:00:N)\n"
         "  ip=A.B.C.D               address (default 127.0.1.N)\n"
         "  netmask=A.B.C.D gateway=A.B.C.D\n"
         "                           netmask and gateway\n"
         "  flags=N port=N           option bits and HTTP port\n"
         "  link=N|auto|none status=N\n"
         "                           link mode and link status (version 4)\n"
         "  name=TEXT                name announced with command 8\n"
         "  coldfire_name=TEXT       name in the EEPROM at 40 (also eeprom_name=TEXT)\n"
         "  eeprom=erased|zero|pattern\n"
         "                           EEPROM content (default erased)\n"
         "  io=V0,V1,V2,V3           IO port values (default 0xFF each)\n"
         "  io_inputs=M0,M1,M2,M3    input pins per port: they keep reading the io value\n"
         "\n"
         "Device behaviour:\n"
         "  CMD is a command number 1..15 or one of search, save_config, prepare, page,\n"
         "  reset, io_read, io_write, ping, set_mac, format, eeprom_read, eeprom_write,\n"
         "  enter_firmware.\n"
         "\n"
         "  answer_status=CMD:S,...  answer CMD with status S and do nothing else\n"
         "  answer_delay=CMD:MS,...  answer CMD MS milliseconds late\n"
         "  reset_delay=MS           answer a factory reset MS milliseconds late\n"
         "  format_delay=MS          answer an EEPROM format MS milliseconds late\n"
         "  no_answer=CMD,...        carry CMD out without answering\n"
         "  refuse_page=N[:S]        refuse firmware page N (status S, default 1)\n"
         "  short_page_ack=yes       13-byte page acknowledgements, no page number\n"
         "  branded=yes              refuse a new MAC (already branded)\n"
         "  branded_status=S         the status of that refusal (default 1)\n"
         "  fw_checksum_bad=yes      enter firmware stays in the boot loader\n"
         "  shared_mac=yes           reuse the MAC of a device given before (a clone)\n"
         "\n"
         "Replay:\n"
         "  A request gets the replies that followed the same request in the capture:\n"
         "  same command and MAC, same page number (page write), EEPROM address and\n"
         "  count (EEPROM read and write), IO port (IO read and write), sequence number\n"
         "  (ping); any search is the same search. The nth time a request comes it gets\n"
         "  what followed its nth time in the capture, then what followed its last time;\n"
         "  a request the capture does not hold gets no answer. Replies leave as long\n"
         "  after the request as they did (30 s at most), to the tool that asks, from\n"
         "  the address they came from in the capture when that is a 127.x.x.x address\n"
         "  (the replay listens there too), else from the address the request reached.\n"
         "  Devices of a capture made on a site network keep their addresses in their\n"
         "  search replies: the tool reaches them by broadcast only, or inside a private\n"
         "  network namespace with those addresses and --listen 0.0.0.0.\n";
}

}  // namespace tvk::sim
