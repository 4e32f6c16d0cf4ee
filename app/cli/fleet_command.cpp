#include "app/cli/fleet_command.h"

#include <asio/io_context.hpp>
#include <iostream>
#include <map>
#include <memory>

#include "app/cli/fleet_command_line.h"
#include "app/core/conf_tool.h"
#include "app/fleet/fleet_progress.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_session.h"
#include "app/launch/workstation_subnets.h"
#include "app/shell/packet_capture.h"
#include "app/shell/pcap_file.h"
#include "platform/terminal.h"
#include "protocol/asio/asio_scheduler.h"
#include "protocol/asio/asio_udp_transport.h"
#include "protocol/datagram_mux.h"

namespace tvk {

namespace {

std::string one_line(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, " ");
  return text;
}

}  // namespace

int run_fleet_command(const std::vector<std::string>& args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;

  FleetCommandLine c;
  const CommandLineResult parsed = parse_fleet_command_line(args, c);
  if (parsed.kind == CommandLineResult::Kind::Help) {
    out << parsed.text << std::flush;
    return kExitAllPassed;
  }
  if (parsed.kind == CommandLineResult::Kind::Usage) {
    err << "tvk_search: " << parsed.text << std::endl;
    return kExitUsage;
  }
  const FleetRequest& request = c.request;

  asio::io_context loop(1);
  AsioUdpTransport socket(loop, c.launch.endpoints);
  // The whole batch in one capture, as it went over the one socket.
  PacketCapture capture;
  if (!c.pcap_path.empty() || !c.support_bundle_path.empty())
    socket.set_packet_tap([&capture](const PacketRecord& p) { capture.add(p); });
  AsioScheduler scheduler(loop);
  DatagramMux mux(socket);
  FleetOptions fleet_options;
  fleet_options.settings_path = c.launch.settings_path;
  fleet_options.workstation_subnets = workstation_subnets();
  FleetSession session(mux, scheduler, request, c.choice, fleet_options);

  // Progress: with --json as JSON lines on standard error (standard output
  // keeps the one document); else, for a person watching a terminal, one
  // line per device rewritten in place.
  FleetProgress progress;
  if (c.json) {
    session.on_state = [&err](const JobResult& job, JobState state) {
      err << FleetProgress::state_event(job, state) << std::flush;
    };
    session.on_progress = [&err, &progress](const TTVKDevice& device, int position, int max) {
      if (progress.pages(device, position, max)) err << FleetProgress::pages_event(device, position, max) << std::flush;
    };
  } else if (request.operation != FleetOperation::List && platform::stdout_is_terminal()) {
    // At most five redraws a second: a rack of devices writes thousands of
    // pages a second.
    auto redraw = [&out, &progress, &scheduler, last = std::uint32_t{0}, drawn = false](bool now) mutable {
      const std::uint32_t tick = scheduler.tick_ms();
      if (!now && drawn && tick - last < 200) return;
      last = tick;
      drawn = true;
      out << progress.redraw() << std::flush;
    };
    session.on_state = [&progress, redraw](const JobResult& job, JobState state) mutable {
      progress.state(job, state);
      redraw(state == JobState::Passed || state == JobState::Failed);
    };
    session.on_progress = [&progress, redraw](const TTVKDevice& device, int position, int max) mutable {
      if (progress.pages(device, position, max)) redraw(false);
    };
  }
  // An inventory's plan before anything is sent: what changes, what was
  // not found, why nothing may be sent. With --json on standard error.
  session.on_plan = [&](const InventoryPlan& plan) {
    std::ostream& to = c.json ? err : out;
    for (const std::string& line : plan.dry_run_lines()) to << line << "\n";
    for (const std::string& line : plan.unchanged) to << line << "\n";
    for (const std::string& line : plan.not_found) to << line << "\n";
    for (const std::string& line : plan.refusals) err << "tvk_search: refused: " << line << "\n";
    to.flush();
    err.flush();
  };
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
      err << "tvk_search: " << one_line(session.socket_error()) << std::endl;
      code = kExitNoSocket;
    } else if (session.end() == FleetEnd::Refused) {
      err << "tvk_search: nothing was sent" << std::endl;
      code = kExitUsage;
    } else if (session.end() == FleetEnd::DryRun) {
      code = kExitAllPassed;
    } else if (session.end() == FleetEnd::NoJournal) {
      err << "tvk_search: --journal: " << one_line(session.socket_error()) << std::endl;
      code = kExitUsage;
    } else if (request.operation == FleetOperation::List) {
      const auto& devices = session.chosen().devices;
      out << device_list(devices, found_warnings(), c.list_format);
      code = devices.empty() ? kExitNoDevice : kExitAllPassed;
    } else {
      const auto results = session.results();
      out << (c.json ? report_json(results, operation_name(request.operation)) : report_table(results));
      code = exit_code(results);
    }
    if (c.print_log && session.end() != FleetEnd::NoSocket) {
      // After the report, so that a script reading the JSON document on
      // standard output finds it whole: the log goes to standard error then.
      out.flush();
      std::ostream& to = c.json ? err : out;
      to << "\nLog:\n";
      for (const std::string& line : session.log_lines()) to << line << "\n";
      to.flush();
    }
    out.flush();
    loop.stop();
  };
  session.start(c.search_ms);
  loop.run();
  mux.close_socket();
  if (!c.pcap_path.empty()) {
    const std::string failure = save_pcap_file(c.pcap_path, capture.packets());
    if (!failure.empty()) {
      err << "--pcap: " << failure << std::endl;
      if (code == kExitAllPassed) code = kExitSomeFailed;
    }
  }
  if (!c.support_bundle_path.empty()) {
    // The program's version and host, the whole batch's log and capture.
    SupportFacts facts = command_line_support_facts(c.launch.settings_path);
    facts.log_lines = session.log_lines();
    facts.packets = &capture.packets();
    facts.devices = session.chosen().devices;
    facts.warnings = found_warnings();
    const std::string failure = save_support_bundle(c.support_bundle_path, facts);
    if (!failure.empty()) {
      err << "--support-bundle: " << failure << std::endl;
      if (code == kExitAllPassed) code = kExitSomeFailed;
    }
  }
  return code;
}

}  // namespace tvk
