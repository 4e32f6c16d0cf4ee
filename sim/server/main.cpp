// tvk_devsim: serves simulated TVK devices over UDP on loopback, for trying
// out and testing the configuration tool without hardware, or replays the
// devices of a capture. One Asio event loop serves every socket; no Qt.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/replay/capture_replay.h"
#include "sim/replay/pcap_reader.h"
#include "sim/server/device_sources.h"
#include "sim/server/replay_server.h"
#include "sim/server/server_options.h"
#include "sim/server/udp_device_server.h"

namespace {

using namespace tvk::sim;

// Flushes after each line, so a process reading stdout through a pipe sees the ready line and each
// log line as soon as they are printed.
void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_error(const std::string& line) {
  std::fprintf(stderr, "tvk_devsim: %s\n", line.c_str());
}

// Says the server is ready and serves until SIGTERM or SIGINT (exit code 0)
// or the time of --once-and-exit-after is up.
int serve(asio::io_context& loop, const ServerOptions& options, std::size_t devices) {
  // A signal stops the loop. A failed or cancelled wait leaves the loop running.
  asio::signal_set termination(loop, SIGINT, SIGTERM);
  termination.async_wait([&](const std::error_code& failure, int) {
    if (!failure) loop.stop();
  });
  asio::steady_timer exit_timer(loop);
  // The timer is armed only when --once-and-exit-after was given; otherwise only a signal ends
  // serve.
  if (options.exit_after_ms) {
    exit_timer.expires_after(std::chrono::milliseconds(*options.exit_after_ms));
    exit_timer.async_wait([&](const std::error_code& failure) {
      if (!failure) loop.stop();
    });
  }
  print_line("ready: " + std::to_string(devices) + " devices");
  // run() returns once either handler calls stop(), and serve then always returns 0.
  loop.run();
  return 0;
}

// Answers as the devices of a capture did.
int replay(const ServerOptions& options) {
  // Input problems exit with 2 and a failure to start serving exits with 1, the same as in main.
  const PcapReadResult capture = read_pcap_file(options.replay_file);
  if (!capture.ok()) {
    print_error("--replay " + options.replay_file + ": " + capture.error);
    return 2;
  }
  // --capture-port takes precedence over the port found from the capture's searches.
  const std::uint16_t device_port = options.capture_port.value_or(capture_device_port(capture.datagrams));
  CaptureReplay recorded(capture.datagrams, device_port);
  const ReplaySummary summary = recorded.summary();
  // A capture with no request on the device port has nothing to replay, which usually means the
  // port is wrong.
  if (summary.requests == 0) {
    print_error("--replay " + options.replay_file + ": no request to port " + std::to_string(device_port) +
                " in the capture (--capture-port gives the devices' port)");
    return 2;
  }
  // The device count is taken here because recorded is moved into the server below and is not read
  // afterwards.
  const std::size_t devices = recorded.devices().size();
  print_line("capture " + options.replay_file + ": device port " + std::to_string(device_port) + ", " +
             std::to_string(summary.requests) + " requests, " + std::to_string(summary.replies) +
             " replies, " + std::to_string(summary.unmatched_replies) + " replies after no request, " +
             std::to_string(summary.other_datagrams) + " other datagrams");
  asio::io_context loop(1);
  ReplayServer server(loop, std::move(recorded), options, print_line);
  std::string error;
  if (!server.start(error)) {
    print_error(error);
    return 1;
  }
  return serve(loop, options, devices);
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tvk::sim;

  // Skips argv[0], the program name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  ServerOptions options;
  std::string error;
  if (!parse_server_options(args, options, error)) {
    print_error(error);
    std::fputs(server_usage().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(server_usage().c_str(), stdout);
    return 0;
  }

  // Replay mode ignores the demo set, the device files and the --device lines.
  if (!options.replay_file.empty()) return replay(options);

  std::vector<SimDevice> devices;
  std::vector<std::string> errors;
  if (!collect_devices(options, devices, errors)) {
    for (const std::string& e : errors) print_error(e);
    return 2;
  }

  // The concurrency hint of 1 matches the single thread that runs the loop in serve.
  asio::io_context loop(1);
  UdpDeviceServer server(loop, std::move(devices), options, print_line);
  if (!server.start(error)) {
    print_error(error);
    return 1;
  }
  return serve(loop, options, server.devices().size());
}
