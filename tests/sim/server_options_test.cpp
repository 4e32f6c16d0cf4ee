/*
 * Tests the server's command-line parsing and how it builds the simulated devices from the parsed
 * options. parse_ok runs parse_server_options and returns the filled ServerOptions, so each test
 * only has to check fields. The ServerOptions tests cover the defaults, the "--name value" and
 * "--name=value" forms, fault rates for each direction, the usage text, replay, and each refusal
 * together with part of its message. The DeviceSources tests pass parsed options to
 * collect_devices and check the devices it builds, their numbering and the errors it gathers.
 */
#include "sim/server/server_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "sim/demo_network.h"
#include "sim/device_file.h"
#include "sim/server/device_sources.h"

namespace tvk::sim {
namespace {

// The options come back even when parsing fails, so the caller's checks still run; the failed
// EXPECT shows the parser's error text beside them.
ServerOptions parse_ok(const std::vector<std::string>& args) {
  ServerOptions options;
  std::string error;
  EXPECT_TRUE(parse_server_options(args, options, error)) << error;
  return options;
}

// "--demo" is passed only because a run without devices is refused (see the "no devices" cases);
// every other field keeps its default.
TEST(ServerOptions, defaults_serve_loopback_on_the_device_port) {
  const ServerOptions o = parse_ok({"--demo"});
  EXPECT_EQ(o.listen_address, (Ipv4{127, 0, 0, 1}));
  EXPECT_EQ(o.port, 50123);
  EXPECT_EQ(o.seed, 1u);
  EXPECT_EQ(o.name_interval_ms, 0u);
  EXPECT_FALSE(o.notify.has_value());
  EXPECT_FALSE(o.exit_after_ms.has_value());
  EXPECT_FALSE(o.quiet);
}

// Both forms are mixed on purpose. Repeated --devices and --device values pile up in order, and
// "--device=version=3" gives "version=3", so the option name ends at the first '='.
TEST(ServerOptions, every_option_in_both_spellings) {
  const ServerOptions o =
      parse_ok({"--listen", "127.0.0.5", "--port=40000", "--devices", "a.txt", "--devices=b.txt",
                "--device", "version=2 product=1", "--device=version=3", "--fault",
                "drop=0.5,delay_ms=9", "--seed=77", "--name-interval", "250",
                "--notify=127.0.0.9:4000", "--quiet", "--once-and-exit-after", "1500"});
  EXPECT_EQ(o.listen_address, (Ipv4{127, 0, 0, 5}));
  EXPECT_EQ(o.port, 40000);
  EXPECT_EQ(o.device_files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(o.device_lines, (std::vector<std::string>{"version=2 product=1", "version=3"}));
  // --fault fills `faults`, the rates for the replies, as the next test shows.
  EXPECT_DOUBLE_EQ(o.faults.drop, 0.5);
  EXPECT_EQ(o.faults.delay_ms, 9u);
  EXPECT_EQ(o.seed, 77u);
  EXPECT_EQ(o.name_interval_ms, 250u);
  ASSERT_TRUE(o.notify.has_value());
  EXPECT_EQ(o.notify->address, (Ipv4{127, 0, 0, 9}));
  EXPECT_EQ(o.notify->port, 4000);
  EXPECT_TRUE(o.quiet);
  // exit_after_ms is optional, so comparing it with 1500u checks both that it is set and what it
  // holds.
  EXPECT_EQ(o.exit_after_ms, 1500u);
}

// Each direction has its own faults; --fault is the replies' as before.
TEST(ServerOptions, fault_rates_per_direction) {
  // Rates a spec does not name stay 0.0 in that direction, as the wrong_page and drop checks show.
  const ServerOptions o = parse_ok({"--demo", "--request-fault", "drop=0.25,dup=0.5",
                                    "--reply-fault=wrong_page=0.75,delay_ms=7"});
  EXPECT_DOUBLE_EQ(o.request_faults.drop, 0.25);
  EXPECT_DOUBLE_EQ(o.request_faults.duplicate, 0.5);
  EXPECT_DOUBLE_EQ(o.request_faults.wrong_page, 0.0);
  EXPECT_DOUBLE_EQ(o.faults.wrong_page, 0.75);
  EXPECT_EQ(o.faults.delay_ms, 7u);
  EXPECT_DOUBLE_EQ(o.faults.drop, 0.0);

  // The older --fault spelling sets reply rates only; the request side stays untouched.
  const ServerOptions old_spelling = parse_ok({"--demo", "--fault", "corrupt=1"});
  EXPECT_DOUBLE_EQ(old_spelling.faults.corrupt, 1.0);
  EXPECT_DOUBLE_EQ(old_spelling.request_faults.corrupt, 0.0);
}

// The help is the manual page: it names every device key and option.
TEST(ServerOptions, usage_names_every_device_key_and_option) {
  // Each device key must appear with its '=', as it is written on a device line. "--device " keeps
  // its trailing space so that "--devices" alone cannot satisfy it.
  const std::string usage = server_usage();
  for (const std::string& key : device_keys())
    EXPECT_NE(usage.find(key + "="), std::string::npos) << key;
  for (const char* option : {"--listen", "--port", "--devices", "--device ", "--demo", "--fault",
                             "--reply-fault", "--request-fault", "--seed", "--name-interval",
                             "--notify", "--quiet", "--once-and-exit-after", "wrong_page",
                             "--replay", "--capture-port"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // Every command name from command_names must appear somewhere in the usage text.
  for (const auto& [name, code] : command_names())
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

// A replay is accepted without --demo or --device. When --capture-port is left out, capture_port
// stays empty; the failure message says the port then comes from the capture.
TEST(ServerOptions, a_replay_takes_the_place_of_the_devices) {
  const ServerOptions o = parse_ok({"--replay", "site.pcap", "--capture-port", "50123", "--quiet"});
  EXPECT_EQ(o.replay_file, "site.pcap");
  EXPECT_EQ(o.capture_port, 50123);
  EXPECT_FALSE(parse_ok({"--replay", "site.pcap"}).capture_port) << "found in the capture";
}

TEST(ServerOptions, namespace_listening_and_notify_default_port) {
  EXPECT_EQ(parse_ok({"--demo", "--listen", "0.0.0.0"}).listen_address, (Ipv4{0, 0, 0, 0}));
  EXPECT_EQ(parse_ok({"--demo", "--notify", "127.0.0.1"}).notify->port, 50124);
  EXPECT_TRUE(parse_ok({"--help"}).help);
}

// Nothing may be served on, or sent to, an address outside loopback.
TEST(ServerOptions, refuses_non_loopback_addresses_and_bad_values) {
  // Each case gives the arguments and a part of the expected error. The check searches for that
  // part inside the message, so "refused" matches any message that contains it. Broadcast is
  // refused for both --listen and --notify, host names are not resolved, port 0 is out, and
  // "--demo=yes" fails because --demo takes no value.
  const struct {
    std::vector<std::string> args;
    const char* error_part;
  } cases[] = {
      {{"--demo", "--listen", "192.168.1.10"}, "--listen 192.168.1.10 refused"},
      {{"--demo", "--listen", "255.255.255.255"}, "refused"},
      {{"--demo", "--listen", "localhost"}, "dotted IPv4 address"},
      {{"--demo", "--notify", "10.0.0.1"}, "--notify 10.0.0.1 refused"},
      {{"--demo", "--notify", "255.255.255.255:50124"}, "refused"},
      {{"--demo", "--notify", "127.0.0.1:0"}, "ADDR or ADDR:PORT"},
      {{"--demo", "--notify", "127.0.0.1:x"}, "ADDR or ADDR:PORT"},
      {{"--demo", "--port", "0"}, "--port 0 is not served"},
      {{"--demo", "--port", "65536"}, "--port needs a number up to 65535"},
      {{"--demo", "--seed", "-1"}, "--seed needs a number"},
      {{"--demo", "--fault", "drop=2"}, "probability from 0 to 1"},
      {{"--demo", "--request-fault", "late=1"}, "unknown fault 'late'"},
      {{"--demo", "--reply-fault"}, "--reply-fault needs a value"},
      {{"--demo", "--port"}, "--port needs a value"},
      {{"--demo", "--verbose"}, "unknown option '--verbose'"},
      {{"--demo=yes"}, "unknown option '--demo=yes'"},
      {{}, "no devices"},
      {{"--quiet"}, "no devices"},
      {{"--replay", "a.pcap", "--demo"}, "--replay serves the devices of the capture alone"},
      {{"--replay", "a.pcap", "--device", "product=4"}, "--replay serves the devices"},
      {{"--replay", "a.pcap", "--name-interval", "100"}, "--replay serves the devices"},
      {{"--demo", "--capture-port", "50123"}, "--capture-port goes with --replay"},
      {{"--replay", "a.pcap", "--capture-port", "65536"}, "--capture-port needs a number"},
  };
  // Each case gets fresh options and a fresh error string, so nothing carries over from an earlier
  // case.
  for (const auto& c : cases) {
    ServerOptions options;
    std::string error;
    EXPECT_FALSE(parse_server_options(c.args, options, error)) << c.error_part;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(DeviceSources, demo_files_and_lines_are_numbered_on) {
  ServerOptions options = parse_ok({"--demo", "--device", "product=4", "--device", "product=5"});
  std::vector<SimDevice> devices;
  std::vector<std::string> errors;
  ASSERT_TRUE(collect_devices(options, devices, errors)) << errors.front();
  const std::size_t demo = demo_devices().size();
  ASSERT_EQ(devices.size(), demo + 2);
  EXPECT_EQ(devices[demo].profile().product_id, 4);
  EXPECT_EQ(devices[demo].profile().ip, (Ipv4{127, 0, 1, static_cast<std::uint8_t>(demo + 1)}));
  EXPECT_EQ(devices[demo + 1].profile().ip, (Ipv4{127, 0, 1, static_cast<std::uint8_t>(demo + 2)}));
}

// A single device line sets several switches: prepare:5 gives FirmwarePrepare the status 5,
// reset_delay gives FactoryReset a delay of 1500 ms, no_answer=format silences FormatEeprom, and
// branded=yes sets the flag.
TEST(DeviceSources, device_lines_carry_their_behaviour) {
  ServerOptions options =
      parse_ok({"--device",
                "product=7 answer_status=prepare:5 reset_delay=1500 no_answer=format branded=yes"});
  std::vector<SimDevice> devices;
  std::vector<std::string> errors;
  ASSERT_TRUE(collect_devices(options, devices, errors)) << errors.front();
  ASSERT_EQ(devices.size(), 1u);
  const DeviceSwitches& s = devices[0].switches();
  EXPECT_EQ(s.answer_status.at(cmd::FirmwarePrepare), 5);
  EXPECT_EQ(s.answer_delay_ms.at(cmd::FactoryReset), 1500u);
  EXPECT_EQ(s.no_answer.count(cmd::FormatEeprom), 1u);
  EXPECT_TRUE(s.branded);
}

// collect_devices reports every error instead of stopping at the first. The file error comes first
// even though it was given last, then the bad line, then the duplicate MAC. The version=7 line
// yields no device, so that MAC must clash with a demo device.
TEST(DeviceSources, collect_every_error) {
  ServerOptions options = parse_ok({"--demo", "--device", "mac=02:00:00:00:01:31", "--device",
                                    "version=7", "--devices", "/nonexistent/devices.txt"});
  std::vector<SimDevice> devices;
  std::vector<std::string> errors;
  EXPECT_FALSE(collect_devices(options, devices, errors));
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "/nonexistent/devices.txt: cannot be read",
                        "--device \"version=7\": bad value '7' for 'version': expected 2, 3 or 4",
                        "MAC 02:00:00:00:01:31 is used by more than one device",
                    }));
}

}  // namespace
}  // namespace tvk::sim
