/*
 * Turns tvk_devsim's argument list into ServerOptions in two passes. First CLI11 collects each
 * option's raw text: the last value wins for single options, and repeatable ones take one value
 * per occurrence. Then each text is checked and converted here, so every refusal reads in this
 * program's own words. Clashes are refused only after all values convert: no device source at all,
 * --replay together with device options or a nonzero --name-interval, or --capture-port without
 * --replay. The caller's options change only when everything passes; otherwise error holds one
 * message. server_usage is the matching help text.
 */
#include "sim/server/server_options.h"

#include <CLI/CLI.hpp>
#include <optional>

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
  // An explicit port 0 is refused with the same ADDR:PORT message as a malformed address or port.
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
  // The port was read with 65535 as parse_number's limit, so it fits the 16-bit field.
  endpoint.port = static_cast<std::uint16_t>(port);
  return true;
}

// Shared by every numeric option: a refusal names the option and its limit, e.g. "--seed needs a
// number up to 4294967295, not 'x'".
bool parse_count(const std::string& option, const std::string& text, std::uint32_t max,
                 std::uint32_t& value, std::string& error) {
  if (parse_number(text, max, value)) return true;
  error = option + " needs a number up to " + std::to_string(max) + ", not '" + text + "'";
  return false;
}

// The option names as the messages spell them; CLI11 names a flag
// without its dashes.
std::string option_name(std::string name) {
  // "quiet" becomes "--quiet"; a name already starting with a dash, such as "-h", is kept as it
  // is.
  if (!name.starts_with("-")) name = "--" + name;
  return name;
}

// CLI11's refusals in this program's words: an option it does not know, a
// flag given a value, a value missing.
std::string refusal(const CLI::ParseError& failure, const std::vector<std::string>& args) {
  const std::string what = failure.what();
  // For a flag given a value, the flag's name is the start of CLI11's message up to the first
  // space, and the argument that gave it (e.g. "--quiet=yes") is reported whole as an unknown
  // option.
  if (what.find("flag override") != std::string::npos) {
    const std::string flag = option_name(what.substr(0, what.find(' '))) + "=";
    // If no argument starts with that name and "=", the case falls through to the checks below.
    for (const std::string& arg : args)
      if (arg.starts_with(flag)) return "unknown option '" + arg + "'";
  }
  // Keeps only the text before the first colon and adds "needs a value".
  if (what.find("missing") != std::string::npos && what.find(':') != std::string::npos)
    return what.substr(0, what.find(':')) + " needs a value";
  // Any other CLI11 refusal is passed on as CLI11 worded it.
  return what;
}

}  // namespace

// CLI11 takes the command line apart (both spellings, --name VALUE and
// --name=VALUE); the values are then checked here, in the words of the
// messages the tests and users know.
bool parse_server_options(const std::vector<std::string>& args, ServerOptions& options,
                          std::string& error) {
  CLI::App app;
  app.set_help_flag();  // the usage text is our own
  // Unknown arguments are collected instead of thrown, so the check after parsing can name the
  // first of them in this program's words.
  app.allow_extras();
  // Filled in locally and moved into options only at the end, so a refusal leaves the caller's
  // options as they were.
  ServerOptions parsed;
  // Raw texts stay empty when the option is absent; they are converted after parsing, so range and
  // format errors use the messages below.
  std::optional<std::string> listen, port, replay_file, capture_port, seed, name_interval, notify,
      exit_after;
  std::vector<std::string> reply_faults, request_faults;
  // A single-valued option: given twice, the last value counts.
  auto value = [&](const char* name, std::optional<std::string>& into) {
    app.add_option(name, into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  // A repeatable option: each occurrence adds exactly one value, and the words after it are not
  // swallowed as further values.
  auto values = [&](const char* name, std::vector<std::string>& into) {
    app.add_option(name, into)->allow_extra_args(false);
  };
  value("--listen", listen);
  value("--port", port);
  values("--devices", parsed.device_files);
  values("--device", parsed.device_lines);
  value("--replay", replay_file);
  value("--capture-port", capture_port);
  // Both spellings feed one list.
  values("--reply-fault,--fault", reply_faults);
  values("--request-fault", request_faults);
  value("--seed", seed);
  value("--name-interval", name_interval);
  value("--notify", notify);
  value("--once-and-exit-after", exit_after);
  // Flags take no value, so "--demo=1" is refused rather than read, and refusal() words it as an
  // unknown option.
  app.add_flag("--demo", parsed.demo)->disable_flag_override();
  app.add_flag("--quiet", parsed.quiet)->disable_flag_override();
  app.add_flag("-h,--help", parsed.help)->disable_flag_override();
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them reversed
  } catch (const CLI::ParseError& failure) {
    error = refusal(failure, args);
    return false;
  }
  // Whatever CLI11 did not recognise, such as a misspelled option, ends here; only the first one
  // is named.
  if (!app.remaining().empty()) {
    error = "unknown option '" + app.remaining().front() + "'";
    return false;
  }

  if (listen && !parse_listen_address(*listen, parsed.listen_address, error)) return false;
  if (port) {
    std::uint32_t number = 0;
    if (!parse_count("--port", *port, 65535, number, error)) return false;
    if (number == 0) {
      error = "--port 0 is not served: every device socket needs the same fixed port";
      return false;
    }
    parsed.port = static_cast<std::uint16_t>(number);
  }
  if (replay_file) parsed.replay_file = *replay_file;
  if (capture_port) {
    std::uint32_t number = 0;
    if (!parse_count("--capture-port", *capture_port, 65535, number, error)) return false;
    parsed.capture_port = static_cast<std::uint16_t>(number);
  }
  // Each occurrence is parsed in command-line order into the same rates; reply and request faults
  // stay apart.
  for (const std::string& text : reply_faults)
    if (!parse_fault_rates(text, parsed.faults, error)) return false;
  for (const std::string& text : request_faults)
    if (!parse_fault_rates(text, parsed.request_faults, error)) return false;
  // 0xFFFFFFFFu is the full range of the 32-bit seed.
  if (seed && !parse_count("--seed", *seed, 0xFFFFFFFFu, parsed.seed, error)) return false;
  // 86400000 ms is one day, the ceiling for both the name interval and the exit timer.
  if (name_interval &&
      !parse_count("--name-interval", *name_interval, 86400000, parsed.name_interval_ms, error))
    return false;
  if (notify) {
    UdpEndpoint endpoint;
    if (!parse_notify(*notify, endpoint, error)) return false;
    parsed.notify = endpoint;
  }
  if (exit_after) {
    std::uint32_t ms = 0;
    if (!parse_count("--once-and-exit-after", *exit_after, 86400000, ms, error)) return false;
    parsed.exit_after_ms = ms;
  }
  // Simulated devices come from --demo, --devices or --device; a replay comes from a non-empty
  // --replay file name.
  const bool simulated = parsed.demo || !parsed.device_files.empty() || !parsed.device_lines.empty();
  const bool replay = !parsed.replay_file.empty();
  // --help needs no devices, so the usage can be printed on its own.
  if (!parsed.help && !simulated && !replay) {
    error = "no devices: give --demo, --devices FILE, --device \"key=value ...\" or --replay FILE";
    return false;
  }
  // A --name-interval of 0 is the default and counts as absent, so "--replay f --name-interval 0"
  // passes.
  if (replay && (simulated || parsed.name_interval_ms > 0)) {
    error = "--replay serves the devices of the capture alone: not with --demo, --devices, "
            "--device or --name-interval";
    return false;
  }
  // The test is on the optional itself, so any --capture-port without --replay is refused, even 0.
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
         "                           delay_ms: the extra time of a delayed datagram\n"
         "                           (default 50); delay_up_to_ms=MS instead: a random\n"
         "                           extra time of 1 to MS ms; wrong_page: a page\n"
         "                           acknowledgement names the page after its own\n"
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
         "  fw_checksum_bad=yes      enter firmware stays in the boot loader and says so\n"
         "  fw_hangs=yes             enter firmware starts a firmware that never comes\n"
         "                           up: the device answers nothing after it\n"
         "  shared_mac=yes           reuse the MAC of a device given before (a clone)\n"
         "\n"
         "  Enter firmware checks the flash written since the start (the XOR of its\n"
         "  pages, unwritten ones erased, against the prepare's) and answers when it\n"
         "  differs; otherwise it is silent and the device answers searches in firmware\n"
         "  mode with the product and version of the flashed image's identification\n"
         "  block. A boot loader before 2.7 (bl=2.6) ignores enter firmware.\n"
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
