// tvk_devsim: serves simulated TVK devices over UDP on loopback, for trying
// out and testing the configuration tool without hardware. One Asio event
// loop serves every socket; no Qt.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/server/device_sources.h"
#include "sim/server/server_options.h"
#include "sim/server/udp_device_server.h"

namespace {

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_error(const std::string& line) {
  std::fprintf(stderr, "tvk_devsim: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tvk::sim;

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

  std::vector<SimDevice> devices;
  std::vector<std::string> errors;
  if (!collect_devices(options, devices, errors)) {
    for (const std::string& e : errors) print_error(e);
    return 2;
  }

  asio::io_context loop(1);
  UdpDeviceServer server(loop, std::move(devices), options, print_line);
  if (!server.start(error)) {
    print_error(error);
    return 1;
  }
  // SIGTERM and SIGINT end the loop cleanly (exit code 0).
  asio::signal_set termination(loop, SIGINT, SIGTERM);
  termination.async_wait([&](const std::error_code& failure, int) {
    if (!failure) loop.stop();
  });
  asio::steady_timer exit_timer(loop);
  if (options.exit_after_ms) {
    exit_timer.expires_after(std::chrono::milliseconds(*options.exit_after_ms));
    exit_timer.async_wait([&](const std::error_code& failure) {
      if (!failure) loop.stop();
    });
  }
  print_line("ready: " + std::to_string(server.devices().size()) + " devices");
  loop.run();
  return 0;
}
