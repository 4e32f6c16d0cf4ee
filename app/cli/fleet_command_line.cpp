/*
 * Turns the arguments of the command mode into a FleetCommandLine: the operation and its files or
 * values, the network options, the chosen devices and the rollout and report settings.
 * parse_fleet_command_line first registers every option into FleetOptionTexts as raw text and lets
 * parse_command_line run CLI11. It then reads the network options, the command's own words
 * (read_command_words) and finally the option texts (fleet_request_from). That order matters
 * because fleet_request_from checks options against the operation that read_command_words set. The
 * first error of any step becomes a usage result, and the caller's object is replaced only when
 * every step succeeds.
 */
#include "app/cli/fleet_command_line.h"

#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "app/fleet/inventory.h"
#include "app/launch/cli_network_options.h"
#include "platform/user_files.h"
#include "platform/utf8_path.h"

namespace tvk {

namespace {

// Each accepted command word maps to its operation. "io" maps to IoRead, and read_command_words
// turns it into IoWrite for "io write". These keys are also exactly what is_fleet_command accepts.
const std::map<std::string, FleetOperation> kCommands{
    {"list", FleetOperation::List},       {"config", FleetOperation::Config},
    {"flash", FleetOperation::Flash},     {"backup", FleetOperation::Backup},
    {"restore", FleetOperation::Restore}, {"reset", FleetOperation::Reset},
    {"format", FleetOperation::Format},   {"brand", FleetOperation::Brand},
    {"ping", FleetOperation::Ping},       {"io", FleetOperation::IoRead},
};

// Errors are taken into ec, so a missing or unreadable path yields false instead of throwing.
bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::path_from_utf8(path), ec);
}

// Every option's text as given; CLI11 fills it, fleet_request_from() reads it.
struct FleetOptionTexts {
  NetworkOptionTexts network;
  // These vectors collect every repetition of --mac and --ip. An empty optional means the option
  // was not given, which later checks rely on to tell "absent" from a value.
  std::vector<std::string> macs, ips;
  std::optional<std::string> product, format, backup_dir, dir, new_ip, netmask, gateway, http_port, dhcp,
      search_time, timeout, pcap, support_bundle, verify_timeout, wave, canary, max_failures, retries, journal,
      from;
  bool all = false, json = false, no_backup = false, log = false, trace = false, no_verify = false,
       dry_run = false, strict = false;
};

void add_fleet_options(CLI::App& app, FleetOptionTexts& t) {
  add_network_options(app, t.network);
  // Each --mac takes exactly one word, so in "--mac A B" the B is left for the positional words.
  app.add_option("--mac", t.macs, "A device by its MAC address (repeatable).")
      ->type_name("<mac>")
      ->allow_extra_args(false);
  app.add_option("--ip", t.ips, "A device by its IP address (repeatable).")
      ->type_name("<address>")
      ->allow_extra_args(false);
  add_value(app, "product", t.product, "Every device of product <id> in boot-loader mode.", "id");
  add_switch(app, "all", t.all, "Every device found.");
  add_value(app, "format", t.format, "list: table, csv or json. [default: table]", "format");
  add_switch(app, "json", t.json, "Print the report as one JSON document.");
  add_value(app, "backup-dir", t.backup_dir,
            "Folder of the EEPROM backups (default: the current folder). [default: .]", "dir");
  // --dir fills its own field; fleet_request_from prefers it over --backup-dir when both are
  // given.
  add_value(app, "dir", t.dir, "Same as --backup-dir.", "dir");
  add_switch(app, "no-backup", t.no_backup, "Do not save the EEPROM before flash, reset and format.");
  add_value(app, "new-ip", t.new_ip, "config: the new IP address.", "address");
  add_value(app, "netmask", t.netmask, "config: the new netmask.", "mask");
  add_value(app, "gateway", t.gateway, "config: the new gateway.", "address");
  add_value(app, "http-port", t.http_port, "config: the new HTTP port.", "port");
  add_value(app, "dhcp", t.dhcp, "config: DHCP on or off.", "on|off");
  add_value(app, "from", t.from,
            "config: each device's settings from an inventory, a CSV file with the header "
            "mac,ip,netmask,gateway,http_port,dhcp (empty cells keep the device's value).",
            "file");
  add_switch(app, "dry-run", t.dry_run, "config --from: list the changes, send nothing.");
  add_switch(app, "strict", t.strict, "config --from: a row whose device is not found stops everything.");
  add_value(app, "search-time", t.search_time, "Collect search replies for <ms> milliseconds.", "ms");
  add_value(app, "timeout", t.timeout, "A device that takes longer than <s> seconds fails (default 1800).", "s");
  add_switch(app, "no-verify", t.no_verify, "flash: do not verify that each device runs the new firmware.");
  add_value(app, "verify-timeout", t.verify_timeout,
            "flash: how long a device may take to come back in firmware mode (default 30).", "s");
  add_value(app, "wave", t.wave, "At most <n> devices at once (default: all).", "n");
  add_value(app, "canary", t.canary, "The first <n> devices alone first; a failure among them stops the run.", "n");
  add_value(app, "max-failures", t.max_failures, "Start no device after <k> failures (the running ones finish).", "k");
  add_value(app, "retries", t.retries, "flash: start a failed update again up to <n> more times (default 2).", "n");
  add_value(app, "journal", t.journal,
            "One JSON line per device state change; a later run with the same journal and command "
            "skips the devices it already finished.",
            "file");
  add_value(app, "pcap", t.pcap, "Save every datagram of the run to <file>, a capture Wireshark and tcpdump read.",
            "file");
  add_switch(app, "log", t.log, "Print the log of the search and of each device after the report.");
  add_switch(app, "trace", t.trace, "Trace every datagram into the log (implies --log).");
  add_value(app, "support-bundle", t.support_bundle,
            "After the run, save a support bundle to <file>: one .zip with the log, the capture, the device "
            "list, the settings file and the version (see the README).",
            "file");
}

// The command's words after the command word: its files and values.
std::string read_command_words(const std::string& command, const std::vector<std::string>& words,
                               FleetRequest& request) {
  // at() throws for a word that is not a key, so callers must check is_fleet_command first, as
  // parse_fleet_command_line does.
  request.operation = kCommands.at(command);
  switch (request.operation) {
    case FleetOperation::Flash:
    case FleetOperation::Restore:
      if (words.size() != 1) return command + " takes one FILE";
      // A file that is not there is a mistake in the command, found before
      // any device is searched for.
      if (!is_file(words[0])) return command + ": no such file: " + words[0];
      request.file = words[0];
      return {};
    case FleetOperation::Brand:
      if (words.empty()) return "brand takes a COOKIE file per device";
      // Every word must name an existing file, and the first missing one stops the parse. The
      // cookies keep their given order, which the help ties to the list order of the devices.
      for (const std::string& w : words) {
        if (!is_file(w)) return "brand: no such file: " + w;
        request.cookies.push_back(w);
      }
      return {};
    case FleetOperation::IoRead: {
      // "io read P" has two words and "io write P V" has three; any other shape is refused.
      const bool read = words.size() == 2 && words[0] == "read";
      const bool write = words.size() == 3 && words[0] == "write";
      if (!read && !write) return "io read PORT | io write PORT VALUE";
      // Base 0 accepts "3" as well as "0x3". For example, "io write 2 0xFF" gives port 2 and value
      // 255, while "io write 4 1" fails on the port.
      const auto port = whole_number(words[1], 0, 3, 0);
      // For a read, the value is a present 0, so the check below can only fail on the port.
      const auto value = write ? whole_number(words[2], 0, 255, 0) : std::optional<unsigned>(0);
      if (!port || !value) return "io: PORT is 0 to 3, VALUE 0 to 255";
      request.operation = write ? FleetOperation::IoWrite : FleetOperation::IoRead;
      request.io_port = static_cast<std::uint8_t>(*port);
      request.io_value = static_cast<std::uint8_t>(*value);
      return {};
    }
    default:
      if (!words.empty()) {
        std::string rest;
        // The extra words are joined by single spaces, so "ping a b" gives "ping takes no further
        // arguments: a b".
        for (const std::string& w : words) rest += (rest.empty() ? "" : " ") + w;
        return command + " takes no further arguments: " + rest;
      }
      return {};
  }
}

// The options onto the request, the choice of devices and the report.
// A new option of the fleet is a member of FleetOptionTexts, a line in
// add_fleet_options() and its reading here.
std::string fleet_request_from(const std::string& command, const FleetOptionTexts& t, FleetCommandLine& c) {
  FleetRequest& request = c.request;
  if ((t.dry_run || t.strict) && !t.from) return "--dry-run and --strict go with config --from FILE";
  if (t.from) {
    // request.operation was already set by read_command_words.
    if (request.operation != FleetOperation::Config) return "--from goes with config";
    if (t.new_ip || t.netmask || t.gateway || t.http_port || t.dhcp)
      return "config --from: the inventory gives the settings; --new-ip, --netmask, --gateway, --http-port "
             "and --dhcp go without it";
    const platform::UserFile file = platform::read_whole_file(*t.from);
    if (!file.error.empty()) return "--from: " + file.error;
    // The file's bytes are viewed as text without a copy. Every parse error is listed on its own
    // indented line under the file's name.
    const InventoryParse inventory = parse_inventory(std::string_view(
        reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    if (!inventory.ok()) {
      std::string text = "--from " + *t.from + ":";
      for (const std::string& e : inventory.errors) text += "\n  " + e;
      return text;
    }
    // This check runs after the file has parsed, so a broken file is reported before a conflicting
    // option.
    if (!t.macs.empty() || !t.ips.empty() || t.product || t.all)
      return "config --from: the devices are the file's; --mac, --ip, --product and --all go without it";
    // The devices chosen are the MACs of the file's rows, in file order.
    request.inventory = InventoryRequest{inventory.inventory, t.dry_run, t.strict};
    // The devices are the ones the file names.
    for (const InventoryRow& row : inventory.inventory.rows) c.choice.macs.push_back(row.mac);
  } else if (request.operation == FleetOperation::Config) {
    // An option that was not given stays an empty optional here, and the device keeps that field.
    ConfigChange& change = request.config;
    change.ip = t.new_ip;
    change.netmask = t.netmask;
    change.gateway = t.gateway;
    change.http_port = t.http_port;
    if (t.dhcp) {
      // Only the exact words "on" and "off" are accepted, so "ON" is refused.
      if (*t.dhcp != "on" && *t.dhcp != "off") return "--dhcp: on or off";
      change.dhcp = *t.dhcp == "on";
    }
  }
  // --dir wins over --backup-dir, and "." is used when neither is given.
  request.backup_dir = t.dir ? *t.dir : t.backup_dir.value_or(".");
  request.backup_first = !t.no_backup;
  request.trace = t.trace;
  // --trace also turns on printing of the log.
  c.print_log = t.trace || t.log;
  // The default "1800" goes through the same check. For example, "--timeout 60" gives 60000 ms,
  // and the largest value, 86400, gives 86400000 ms, which still fits in unsigned.
  const auto timeout_s = whole_number(t.timeout.value_or("1800"), 1, 86400, 0);
  if (!timeout_s) return "--timeout: seconds from 1 to 86400";
  request.job_timeout_ms = *timeout_s * 1000;
  request.verify = !t.no_verify;
  const auto verify_s = whole_number(t.verify_timeout.value_or("30"), 1, 3600, 0);
  if (!verify_s) return "--verify-timeout: seconds from 1 to 3600";
  request.verify_timeout_ms = *verify_s * 1000;
  // The rollout controls: counts of devices, none of them negative.
  struct Count {
    const char* name;
    const std::optional<std::string>& text;
    int& value;
    unsigned lowest;
  };
  RolloutControls& rollout = request.rollout;
  // retries defaults to 2 before the loop, so a given --retries overrides it. The other three
  // fields keep RolloutControls' own defaults when their option is absent.
  rollout.retries = 2;
  for (const Count& count : {Count{"wave", t.wave, rollout.wave, 1}, Count{"canary", t.canary, rollout.canary, 0},
                             Count{"max-failures", t.max_failures, rollout.max_failures, 1},
                             Count{"retries", t.retries, rollout.retries, 0}}) {
    if (!count.text) continue;
    const auto n = whole_number(*count.text, count.lowest, 10000, 0);
    // For example, "--wave 0" gives "--wave: a whole number from 1: 0".
    if (!n) return "--" + std::string(count.name) + ": a whole number from " + std::to_string(count.lowest) + ": " + *count.text;
    count.value = static_cast<int>(*n);
  }
  rollout.journal = t.journal.value_or("");
  const bool rolls_out = changes_devices(request.operation);
  // The numbers are checked first, so a malformed --wave on a non-changing command reports the
  // number error. --retries is not in this list and is accepted on any command.
  if (!rolls_out && (t.wave || t.canary || t.max_failures || t.journal))
    return command + ": --wave, --canary, --max-failures and --journal are for commands that change devices";
  if (t.search_time) {
    // The accepted range is 1 to 600000 ms; without the option, c.search_ms keeps its default.
    const auto ms = whole_number(*t.search_time, 1, 600000, 0);
    if (!ms) return "--search-time: not a duration in ms: " + *t.search_time;
    c.search_ms = *ms;
  }

  DeviceChoice& choice = c.choice;
  for (const std::string& text : t.macs) {
    // The first text that is not a MAC address stops the parse. With --from, --mac was already
    // refused above, so file MACs and given MACs never mix.
    const auto mac = parse_mac(text);
    if (!mac) return "--mac: not a MAC address: " + text;
    choice.macs.push_back(*mac);
  }
  choice.ips = t.ips;
  if (t.product) {
    // The range 0 to 65535 makes the narrowing to uint16 exact.
    const auto product = whole_number(*t.product, 0, 65535, 0);
    if (!product) return "--product: not a product id: " + *t.product;
    choice.product = static_cast<std::uint16_t>(*product);
  }
  choice.all = t.all;
  // list alone may run with nothing named; per the help, it then takes every device found.
  if (choice.empty() && request.operation != FleetOperation::List)
    return command + ": name the devices (--mac, --ip, --product or --all)";

  // --format is checked for every command, not only list.
  const std::string format = t.format.value_or("table");
  if (format == "csv") c.list_format = ListFormat::Csv;
  else if (format == "json") c.list_format = ListFormat::Json;
  else if (format != "table") return "--format: table, csv or json";
  c.json = t.json;
  c.pcap_path = t.pcap.value_or("");
  c.support_bundle_path = t.support_bundle.value_or("");
  return {};
}

}  // namespace

bool is_fleet_command(const std::string& word) { return kCommands.count(word) != 0; }

// Passed to describe_program as the footer of --help.
std::string fleet_help_text() {
  return "Commands (without one: search and print the device list as before):\n"
         "  list [--format table|csv|json]  the found devices\n"
         "  config [--new-ip A] [--netmask M] [--gateway G] [--http-port P] [--dhcp on|off]\n"
         "                                  write the network settings (fields not given stay)\n"
         "  config --from FILE [--dry-run] [--strict]\n"
         "                                  each device's settings from an inventory (CSV: mac,ip,\n"
         "                                  netmask,gateway,http_port,dhcp); the changes are listed first\n"
         "  flash FILE                      firmware update\n"
         "  backup                          save the EEPROM to a dated file per MAC\n"
         "  restore FILE                    write an EEPROM image back\n"
         "  reset | format                  reset to factory settings | format the EEPROM\n"
         "  brand COOKIE...                 new MAC from a cookie file, one per device in list order\n"
         "  ping                            protocol ping\n"
         "  io read PORT | io write PORT VALUE   IO port 0-3 (P0-P3), value 0-255 or 0x00-0xFF\n"
         "Devices: --mac M, --ip A (both repeatable), --product N (its devices in boot-loader\n"
         "mode), --all; list takes all devices when none is named.\n"
         "flash, reset and format save the EEPROM first to eeprom-<MAC>-<YYYY-MM-DD>.epb in\n"
         "--backup-dir (never overwriting: -2, -3, ...); a failed backup fails the device and\n"
         "skips its step. --no-backup skips the backup.\n"
         "All chosen devices are serviced at once. The report is a table, or with --json one JSON\n"
         "document: per device mac, ip, product, operation, result (pass/fail), message,\n"
         "backup_file, seconds, verified, running; and the totals.\n"
         "flash verifies each device afterwards: enter firmware, then the device must answer in\n"
         "firmware mode with the image's product and version (--verify-timeout S, default 30;\n"
         "--no-verify skips it; a boot loader before 2.7 is not verifiable).\n"
         "Commands that change devices roll out: --wave N at once, --canary N alone first,\n"
         "--max-failures K, --retries N (flash, default 2), --journal FILE to go on after a stop.\n"
         "Exit codes: 0 every device passed, 1 some device failed (or a named device was not\n"
         "found), 2 usage error, 3 no device matched, 4 the tool's UDP port could not be opened\n"
         "(another program holds it): nothing was searched.";
}

CommandLineResult parse_fleet_command_line(const std::vector<std::string>& args, FleetCommandLine& command_line) {
  CLI::App app;
  describe_program(app, "tvk_search COMMAND", "Services the chosen devices from the command line.",
                   fleet_help_text());
  FleetOptionTexts texts;
  add_fleet_options(app, texts);
  std::vector<std::string> words;
  // This positional collects every non-option word, including the command word itself; unknown
  // options land in extras.
  app.add_option("command", words, "list, config, flash, backup, restore, reset, format, brand, ping, io");

  std::vector<std::string> extras;
  CommandLineResult result = parse_command_line(app, args, extras);
  if (result.kind != CommandLineResult::Kind::Run) return result;
  auto usage = [](std::string text) { return CommandLineResult{CommandLineResult::Kind::Usage, std::move(text)}; };
  // Only the first unknown word is reported.
  if (!extras.empty()) return usage("unknown option '" + extras.front() + "' (see --help)");
  // The command word must be the first positional word.
  if (words.empty() || !is_fleet_command(words.front())) return usage("no command (see --help)");

  // The parse fills a fresh object, so the caller's command_line is left untouched on any error.
  FleetCommandLine parsed;
  std::string error;
  // The network options are read before the command words, so their errors are reported first.
  auto launch = read_network_options(texts.network, error);
  if (!launch) return usage(error);
  parsed.launch = *launch;
  const std::string command = words.front();
  // The command word is removed so that read_command_words sees only its arguments.
  words.erase(words.begin());
  error = read_command_words(command, words, parsed.request);
  if (error.empty()) error = fleet_request_from(command, texts, parsed);
  if (!error.empty()) return usage(error);
  command_line = std::move(parsed);
  // result is still Kind::Run here, since any other kind returned earlier.
  return result;
}

}  // namespace tvk
