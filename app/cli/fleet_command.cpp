#include "app/cli/fleet_command.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <map>

#include "app/cli/console_dialogs.h"
#include "app/core/conf_tool.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_session.h"
#include "app/launch/launch_options.h"
#include "app/launch/workstation_subnets.h"
#include "app/shell/packet_capture.h"
#include "app/shell/pcap_file.h"
#include "protocol/datagram_mux.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"

namespace tvk {

namespace {

const std::map<QString, FleetOperation> kCommands{
    {"list", FleetOperation::List},       {"config", FleetOperation::Config},
    {"flash", FleetOperation::Flash},     {"backup", FleetOperation::Backup},
    {"restore", FleetOperation::Restore}, {"reset", FleetOperation::Reset},
    {"format", FleetOperation::Format},   {"brand", FleetOperation::Brand},
    {"ping", FleetOperation::Ping},       {"io", FleetOperation::IoRead},
};

// A whole number from `low` to `high` (decimal, or hexadecimal with 0x).
std::optional<unsigned> number(const QString& text, unsigned low, unsigned high) {
  bool ok = false;
  const unsigned value = text.toUInt(&ok, 0);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

struct Usage {
  QString error;
};

}  // namespace

bool is_fleet_command(const QString& word) { return kCommands.count(word) != 0; }

QString fleet_help_text() {
  return QStringLiteral(
      "Commands (without one: search and print the device list as before):\n"
      "  list [--format table|csv|json]  the found devices\n"
      "  config [--new-ip A] [--netmask M] [--gateway G] [--http-port P] [--dhcp on|off]\n"
      "                                  write the network settings (fields not given stay)\n"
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
      "backup_file, seconds; and the totals.\n"
      "Exit codes: 0 every device passed, 1 some device failed (or a named device was not\n"
      "found), 2 usage error, 3 no device matched, 4 the tool's UDP port could not be opened\n"
      "(another program holds it): nothing was searched.");
}

int run_fleet_command(QCoreApplication& app, const QStringList& arguments) {
  QTextStream out(stdout);
  QTextStream err(stderr);

  QCommandLineParser parser;
  parser.setApplicationDescription("Services the chosen devices from the command line.\n\n" + fleet_help_text());
  parser.addHelpOption();
  add_network_options(parser);
  parser.addPositionalArgument("command", "list, config, flash, backup, restore, reset, format, brand, ping, io");
  parser.addOptions({
      {"mac", "A device by its MAC address (repeatable).", "mac"},
      {"ip", "A device by its IP address (repeatable).", "address"},
      {"product", "Every device of product <id> in boot-loader mode.", "id"},
      {"all", "Every device found."},
      {"format", "list: table, csv or json.", "format", "table"},
      {"json", "Print the report as one JSON document."},
      {"backup-dir", "Folder of the EEPROM backups (default: the current folder).", "dir", "."},
      {"dir", "Same as --backup-dir.", "dir"},
      {"no-backup", "Do not save the EEPROM before flash, reset and format."},
      {"new-ip", "config: the new IP address.", "address"},
      {"netmask", "config: the new netmask.", "mask"},
      {"gateway", "config: the new gateway.", "address"},
      {"http-port", "config: the new HTTP port.", "port"},
      {"dhcp", "config: DHCP on or off.", "on|off"},
      {"search-time", "Collect search replies for <ms> milliseconds.", "ms"},
      {"timeout", "A device that takes longer than <s> seconds fails (default 300).", "s", "300"},
      {"pcap", "Save every datagram of the run to <file>, a capture Wireshark and tcpdump read.", "file"},
      {"log", "Print the log of the search and of each device after the report."},
      {"trace", "Trace every datagram into the log (implies --log)."},
      {"support-bundle",
       "After the run, save a support bundle to <file>: one .zip with the log, the capture, the device "
       "list, the settings file and the version (see the README).",
       "file"},
  });
  parser.process(arguments);

  auto usage = [&](const QString& text) {
    err << "tvk_search: " << text << Qt::endl;
    return kExitUsage;
  };
  QString error;
  auto launch = read_network_options(parser, QCoreApplication::applicationFilePath(), error);
  if (!launch) return usage(error);
  if (!parser.isSet("settings")) launch->settings_path.clear();

  QStringList words = parser.positionalArguments();
  const QString command = words.takeFirst();
  FleetRequest request;
  request.operation = kCommands.at(command);
  switch (request.operation) {
    case FleetOperation::Flash:
    case FleetOperation::Restore:
      if (words.size() != 1) return usage(command + " takes one FILE");
      // A file that is not there is a mistake in the command, found before
      // any device is searched for.
      if (!QFileInfo(words[0]).isFile()) return usage(command + ": no such file: " + words[0]);
      request.file = words[0].toStdString();
      break;
    case FleetOperation::Brand:
      if (words.isEmpty()) return usage("brand takes a COOKIE file per device");
      for (const QString& w : words) {
        if (!QFileInfo(w).isFile()) return usage("brand: no such file: " + w);
        request.cookies.push_back(w.toStdString());
      }
      break;
    case FleetOperation::IoRead: {
      const bool read = words.size() == 2 && words[0] == "read";
      const bool write = words.size() == 3 && words[0] == "write";
      if (!read && !write) return usage("io read PORT | io write PORT VALUE");
      const auto port = number(words[1], 0, 3);
      const auto value = write ? number(words[2], 0, 255) : std::optional<unsigned>(0);
      if (!port || !value) return usage("io: PORT is 0 to 3, VALUE 0 to 255");
      request.operation = write ? FleetOperation::IoWrite : FleetOperation::IoRead;
      request.io_port = static_cast<std::uint8_t>(*port);
      request.io_value = static_cast<std::uint8_t>(*value);
      break;
    }
    default:
      if (!words.isEmpty()) return usage(command + " takes no further arguments: " + words.join(' '));
  }
  if (request.operation == FleetOperation::Config) {
    ConfigChange& c = request.config;
    if (parser.isSet("new-ip")) c.ip = parser.value("new-ip").toStdString();
    if (parser.isSet("netmask")) c.netmask = parser.value("netmask").toStdString();
    if (parser.isSet("gateway")) c.gateway = parser.value("gateway").toStdString();
    if (parser.isSet("http-port")) c.http_port = parser.value("http-port").toStdString();
    if (parser.isSet("dhcp")) {
      const QString v = parser.value("dhcp");
      if (v != "on" && v != "off") return usage("--dhcp: on or off");
      c.dhcp = v == "on";
    }
  }
  request.backup_dir = (parser.isSet("dir") ? parser.value("dir") : parser.value("backup-dir")).toStdString();
  request.backup_first = !parser.isSet("no-backup");
  request.trace = parser.isSet("trace");
  const bool print_log = request.trace || parser.isSet("log");
  const auto timeout_s = number(parser.value("timeout"), 1, 86400);
  if (!timeout_s) return usage("--timeout: seconds from 1 to 86400");
  request.job_timeout_ms = *timeout_s * 1000;
  std::uint32_t search_ms = 0;
  if (parser.isSet("search-time")) {
    const auto ms = number(parser.value("search-time"), 1, 600000);
    if (!ms) return usage("--search-time: not a duration in ms: " + parser.value("search-time"));
    search_ms = *ms;
  }

  DeviceChoice choice;
  for (const QString& text : parser.values("mac")) {
    const auto mac = parse_mac(text.toStdString());
    if (!mac) return usage("--mac: not a MAC address: " + text);
    choice.macs.push_back(*mac);
  }
  for (const QString& text : parser.values("ip")) choice.ips.push_back(text.toStdString());
  if (parser.isSet("product")) {
    const auto product = number(parser.value("product"), 0, 65535);
    if (!product) return usage("--product: not a product id: " + parser.value("product"));
    choice.product = static_cast<std::uint16_t>(*product);
  }
  choice.all = parser.isSet("all");
  if (choice.empty() && request.operation != FleetOperation::List)
    return usage(command + ": name the devices (--mac, --ip, --product or --all)");
  ListFormat list_format = ListFormat::Table;
  if (parser.value("format") == "csv") list_format = ListFormat::Csv;
  else if (parser.value("format") == "json") list_format = ListFormat::Json;
  else if (parser.value("format") != "table") return usage("--format: table, csv or json");

  QtUdpTransport socket(launch->endpoints);
  // The whole batch in one capture, as it went over the one socket.
  PacketCapture capture;
  if (parser.isSet("pcap") || parser.isSet("support-bundle"))
    socket.set_packet_tap([&capture](const PacketRecord& p) { capture.add(p); });
  QtScheduler scheduler(QtScheduler::system_tick());
  DatagramMux mux(socket);
  FleetOptions fleet_options;
  fleet_options.settings_path = launch->settings_path;
  fleet_options.workstation_subnets = workstation_subnets();
  FleetSession session(mux, scheduler, request, choice, fleet_options);

  // Progress of the firmware update, only for a person watching.
  if (request.operation == FleetOperation::Flash && ::isatty(STDOUT_FILENO)) {
    auto shown = std::make_shared<std::map<std::string, int>>();
    session.on_progress = [&out, shown](const TTVKDevice& device, int position, int max) {
      const int percent = max > 0 ? position * 100 / max : 0;
      int& last = (*shown)[device.mac_text];
      if (percent / 10 == last / 10 && position != 0) return;
      last = percent;
      out << QString::fromStdString(device.mac_text) << "  " << percent << "%" << Qt::endl;
    };
  }
  int code = kExitAllPassed;
  // The found devices with their warnings, as `list` prints them.
  auto found_warnings = [&] {
    DeviceTable table;
    for (const TTVKDevice& d : session.chosen().devices) table.records[table.device_count++] = d;
    return device_warnings(table, table.device_count, fleet_options.workstation_subnets);
  };
  session.on_finished = [&] {
    if (session.end() == FleetEnd::NoSocket) {
      // The platform's words name the port and the likely cause.
      err << "tvk_search: " << QString::fromStdString(session.socket_error()).replace("\r\n", " ")
          << Qt::endl;
      code = kExitNoSocket;
    } else if (request.operation == FleetOperation::List) {
      const auto& devices = session.chosen().devices;
      out << QString::fromStdString(device_list(devices, found_warnings(), list_format));
      code = devices.empty() ? kExitNoDevice : kExitAllPassed;
    } else {
      const auto results = session.results();
      out << QString::fromStdString(parser.isSet("json") ? report_json(results, operation_name(request.operation))
                                                         : report_table(results));
      code = exit_code(results);
    }
    if (print_log && session.end() != FleetEnd::NoSocket) {
      // After the report, so that a script reading the JSON document on
      // standard output finds it whole: the log goes to standard error then.
      QTextStream& to = parser.isSet("json") ? err : out;
      to << "\nLog:\n";
      for (const std::string& line : session.log_lines()) to << QString::fromStdString(line) << "\n";
      to.flush();
    }
    out.flush();
    app.exit(code);
  };
  session.start(search_ms);
  app.exec();
  mux.close_socket();
  if (parser.isSet("pcap")) {
    const std::string failure = save_pcap_file(parser.value("pcap").toStdString(), capture.packets());
    if (!failure.empty()) {
      err << "--pcap: " << QString::fromStdString(failure) << Qt::endl;
      if (code == kExitAllPassed) code = kExitSomeFailed;
    }
  }
  if (parser.isSet("support-bundle")) {
    // The program's version and host, the whole batch's log and capture.
    SupportFacts facts = command_line_support_facts(launch->settings_path);
    facts.log_lines = session.log_lines();
    facts.packets = &capture.packets();
    facts.devices = session.chosen().devices;
    facts.warnings = found_warnings();
    const std::string failure = save_support_bundle(parser.value("support-bundle").toStdString(), facts);
    if (!failure.empty()) {
      err << "--support-bundle: " << QString::fromStdString(failure) << Qt::endl;
      if (code == kExitAllPassed) code = kExitSomeFailed;
    }
  }
  return code;
}

}  // namespace tvk
