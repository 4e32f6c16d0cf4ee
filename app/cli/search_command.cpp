/*
 * Runs tvk_search when no command word is given. It reads the options and checks the numbers, then
 * builds a ConfTool over an Asio UDP transport and scheduler that share one io_context. It starts
 * the search and runs the loop on the calling thread until a stop. The tool's first busy-to-idle
 * change schedules the report after the --listen-after delay. The report prints the list and
 * optionally the log, saves the capture and the bundle, and stops the loop. A failed search socket
 * stops the loop instead, with kExitNoSocket.
 */
#include "app/cli/search_command.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <iostream>
#include <optional>

#include "app/cli/command_line.h"
#include "app/cli/console_dialogs.h"
#include "app/cli/device_report.h"
#include "app/cli/fleet_command_line.h"
#include "app/core/conf_tool.h"
#include "app/fleet/fleet_report.h"
#include "app/launch/cli_network_options.h"
#include "app/launch/workstation_subnets.h"
#include "protocol/asio/asio_scheduler.h"
#include "protocol/asio/asio_udp_transport.h"

namespace tvk {

namespace {

// Option texts as the parser leaves them: an empty optional means the option was not given.
// Numbers are checked only after parsing.
struct SearchOptionTexts {
  NetworkOptionTexts network;
  std::optional<std::string> search_time, listen_after, pcap, support_bundle;
  bool bootloader_only = false, log = false, trace = false;
};

void add_search_options(CLI::App& app, SearchOptionTexts& t) {
  add_network_options(app, t.network);
  add_switch(app, "bootloader-only", t.bootloader_only, "List only devices that run their boot loader.");
  add_value(app, "search-time", t.search_time, "Collect replies for <ms> milliseconds.", "ms");
  add_value(app, "listen-after", t.listen_after,
            "Keep listening <ms> milliseconds after the search, for names devices send by themselves.", "ms");
  add_switch(app, "log", t.log, "Print the log pane after the list.");
  add_switch(app, "trace", t.trace, "Trace every datagram (implies --log).");
  add_value(app, "pcap", t.pcap, "Save every datagram of the run to <file>, a capture Wireshark and tcpdump read.",
            "file");
  add_value(app, "support-bundle", t.support_bundle,
            "After the search, save a support bundle to <file>: one .zip with the log, the capture, the device "
            "list, the settings file and the version (see the README).",
            "file");
}

}  // namespace

int run_search(const std::vector<std::string>& args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  // Returning kExitUsage from the lambda lets every check below end run_search with `return
  // usage(...)`.
  auto usage = [&](const std::string& text) {
    err << "tvk_search: " << text << std::endl;
    return kExitUsage;
  };

  CLI::App app;
  describe_program(app, "tvk_search", "Searches the network segment for devices and lists them.", fleet_help_text());
  SearchOptionTexts t;
  add_search_options(app, t);
  std::vector<std::string> extras;
  const CommandLineResult parsed = parse_command_line(app, args, extras);
  if (parsed.kind == CommandLineResult::Kind::Help) {
    out << parsed.text << std::flush;
    return 0;
  }
  if (parsed.kind == CommandLineResult::Kind::Usage) return usage(parsed.text);
  // A leftover word is reported as an unknown option when it starts with "-" and as an unknown
  // command otherwise. For example, "frob" gives "unknown command: frob (see --help)".
  if (!extras.empty()) {
    const std::string& word = extras.front();
    return usage((word.starts_with("-") ? "unknown option '" : "unknown command: ") + word +
                 (word.starts_with("-") ? "' (see --help)" : " (see --help)"));
  }

  std::string error;
  // The command line reads a settings file only when told to, and never writes one.
  const auto options = read_network_options(t.network, error);
  if (!options) return usage(error);
  std::optional<unsigned> search_ms;
  if (t.search_time) {
    // --search-time must lie in 1..600000 ms. --listen-after also accepts 0, which reports as soon
    // as the tool is first idle.
    search_ms = whole_number(*t.search_time, 1, 600000);
    if (!search_ms) return usage("--search-time: not a duration in ms: " + *t.search_time);
  }
  std::uint32_t listen_after_ms = 0;
  if (t.listen_after) {
    const auto ms = whole_number(*t.listen_after, 0, 600000);
    if (!ms) return usage("--listen-after: not a duration in ms: " + *t.listen_after);
    listen_after_ms = *ms;
  }

  asio::io_context loop(1);
  AsioUdpTransport transport(loop, options->endpoints);
  AsioScheduler scheduler(loop);
  ConsoleDialogs dialogs(err);
  ConfToolOptions tool_options;
  tool_options.settings_path = options->settings_path;
  tool_options.workstation_subnets = workstation_subnets();
  ConfTool tool(transport, scheduler, dialogs, tool_options);
  // form_create loads the settings, and with them the search time. --search-time is applied
  // afterwards so that it overrides the settings value.
  tool.form_create();
  if (search_ms) tool.set_search_time(*search_ms);
  // Debug1 is a toggle: it is commanded only when it is off, so a settings file with tracing on is
  // not switched off by --trace.
  if (t.trace && !tool.board().Debug1.checked) tool.command(&ControlBoard::Debug1);
  const bool print_log = t.trace || t.log;

  int code = 0;
  auto report = [&] {
    const auto& items = tool.board().ListBox1.items;
    out << (items.empty() ? std::string("No devices found") : std::to_string(items.size()) + " devices found")
        << "\n";
    out << device_report(tool.board(), tool.devices());
    if (print_log) {
      out << "\nLog:\n";
      for (const auto& line : tool.log().lines()) out << line << "\n";
    }
    out.flush();
    // Error boxes raised during the run give exit code 1, and so does a failed --pcap or
    // --support-bundle save.
    code = dialogs.error_count() > 0 ? 1 : 0;
    if (t.pcap) {
      const std::string failure = tool.save_packet_capture(*t.pcap);
      if (!failure.empty()) {
        err << "--pcap: " << failure << std::endl;
        code = 1;
      }
    }
    if (t.support_bundle) {
      const std::string failure = tool.save_support_bundle(*t.support_bundle);
      if (!failure.empty()) {
        err << "--support-bundle: " << failure << std::endl;
        code = 1;
      }
    }
    // Stopping the loop makes loop.run() return, so run_search returns `code`.
    loop.stop();
  };

  // The search, its name queries and their replies are over when the tool
  // is idle for the first time.
  bool reported = false;
  // The tool's port is taken: no search can run (the box has said why).
  tool.on_search_failed = [&](const std::string&) {
    // Setting `reported` keeps a later on_idle from scheduling a report. The exit code and the
    // stop are posted to run from the loop after the current handler.
    reported = true;
    asio::post(loop, [&] {
      code = kExitNoSocket;
      loop.stop();
    });
  };
  tool.on_idle = [&] {
    // on_idle fires on every change from busy to idle. Only the first one leads to a report.
    if (reported) return;
    reported = true;
    scheduler.call_after(listen_after_ms, report);
  };
  // The search command makes the tool busy, so its end produces the idle change that triggers the
  // report.
  tool.command(t.bootloader_only ? &ControlBoard::BootLoaderModeDevices1 : &ControlBoard::AllDevices1);
  loop.run();
  return code;
}

}  // namespace tvk
