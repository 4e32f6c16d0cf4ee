// tvk_search: searches the network segment for devices and prints what it
// found, with the same core as the window.

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include "app/cli/console_dialogs.h"
#include "app/cli/device_report.h"
#include "app/cli/fleet_command.h"
#include "app/core/conf_tool.h"
#include "app/fleet/fleet_report.h"
#include "app/launch/launch_options.h"
#include "app/launch/workstation_subnets.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tvk_search");
  // A command word first: the devices are serviced, not only listed.
  if (argc > 1 && tvk::is_fleet_command(QString::fromLocal8Bit(argv[1])))
    return tvk::run_fleet_command(app, QCoreApplication::arguments());
  QTextStream out(stdout);
  QTextStream err(stderr);

  QCommandLineParser parser;
  parser.setApplicationDescription("Searches the network segment for devices and lists them.\n\n" +
                                   tvk::fleet_help_text());
  parser.addHelpOption();
  tvk::add_network_options(parser);
  parser.addOption({"bootloader-only", "List only devices that run their boot loader."});
  parser.addOption({"search-time", "Collect replies for <ms> milliseconds.", "ms"});
  parser.addOption({"listen-after",
                    "Keep listening <ms> milliseconds after the search, for names devices send by "
                    "themselves.",
                    "ms"});
  parser.addOption({"log", "Print the log pane after the list."});
  parser.addOption({"trace", "Trace every datagram (implies --log)."});
  parser.addOption({"pcap", "Save every datagram of the run to <file>, a capture Wireshark and tcpdump read.",
                    "file"});
  parser.addOption({"support-bundle",
                    "After the search, save a support bundle to <file>: one .zip with the log, the capture, "
                    "the device list, the settings file and the version (see the README).",
                    "file"});
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    err << "tvk_search: unknown command: " << parser.positionalArguments().first()
        << " (see --help)" << Qt::endl;
    return tvk::kExitUsage;
  }

  QString error;
  auto options = tvk::read_network_options(parser, QCoreApplication::applicationFilePath(), error);
  if (!options) {
    err << error << Qt::endl;
    return 2;
  }
  // The command line reads a settings file only when told to, and never writes one.
  if (!parser.isSet("settings")) options->settings_path.clear();

  tvk::QtUdpTransport transport(options->endpoints);
  tvk::QtScheduler scheduler(tvk::QtScheduler::system_tick());
  tvk::ConsoleDialogs dialogs(err);
  tvk::ConfToolOptions tool_options;
  tool_options.settings_path = options->settings_path;
  tool_options.workstation_subnets = tvk::workstation_subnets();
  tvk::ConfTool tool(transport, scheduler, dialogs, tool_options);
  tool.form_create();

  if (parser.isSet("search-time")) {
    bool ok = false;
    const uint ms = parser.value("search-time").toUInt(&ok);
    if (!ok || ms == 0 || ms > 600000) {
      err << "--search-time: not a duration in ms: " << parser.value("search-time") << Qt::endl;
      return 2;
    }
    tool.set_search_time(ms);
  }
  int listen_after_ms = 0;
  if (parser.isSet("listen-after")) {
    bool ok = false;
    listen_after_ms = parser.value("listen-after").toInt(&ok);
    if (!ok || listen_after_ms < 0 || listen_after_ms > 600000) {
      err << "--listen-after: not a duration in ms: " << parser.value("listen-after") << Qt::endl;
      return 2;
    }
  }
  const bool trace = parser.isSet("trace");
  if (trace && !tool.board().Debug1.checked) tool.command(&tvk::ControlBoard::Debug1);
  const bool print_log = trace || parser.isSet("log");

  auto report = [&] {
    const auto& items = tool.board().ListBox1.items;
    out << (items.empty() ? QStringLiteral("No devices found")
                          : QStringLiteral("%1 devices found").arg(items.size()))
        << Qt::endl;
    out << tvk::device_report(tool.board(), tool.devices());
    if (print_log) {
      out << "\nLog:\n";
      for (const auto& line : tool.log().lines()) out << QString::fromStdString(line) << "\n";
    }
    out.flush();
    int code = dialogs.error_count() > 0 ? 1 : 0;
    if (parser.isSet("pcap")) {
      const std::string failure = tool.save_packet_capture(parser.value("pcap").toStdString());
      if (!failure.empty()) {
        err << "--pcap: " << QString::fromStdString(failure) << Qt::endl;
        code = 1;
      }
    }
    if (parser.isSet("support-bundle")) {
      const std::string failure = tool.save_support_bundle(parser.value("support-bundle").toStdString());
      if (!failure.empty()) {
        err << "--support-bundle: " << QString::fromStdString(failure) << Qt::endl;
        code = 1;
      }
    }
    app.exit(code);
  };

  // The search, its name queries and their replies are over when the tool
  // is idle for the first time.
  bool reported = false;
  // The tool's port is taken: no search can run (the box has said why).
  tool.on_search_failed = [&](const std::string&) {
    reported = true;
    QTimer::singleShot(0, [&] { app.exit(tvk::kExitNoSocket); });
  };
  tool.on_idle = [&] {
    if (reported) return;
    reported = true;
    QTimer::singleShot(listen_after_ms, report);
  };
  tool.command(parser.isSet("bootloader-only") ? &tvk::ControlBoard::BootLoaderModeDevices1
                                               : &tvk::ControlBoard::AllDevices1);
  return app.exec();
}
