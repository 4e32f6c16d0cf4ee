// tvk_search's command line as a script writes it: what each command and
// option becomes, and every mistake refused with its message before any
// device is searched for.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/fleet_command_line.h"
#include "app/launch/network_options.h"

namespace tvk {
namespace {

using Kind = CommandLineResult::Kind;

TEST(NetworkOptions, addresses_and_ports_are_read_or_refused) {
  struct Case {
    NetworkOptionTexts given;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases{
      {{{"broadcast", "127.0.0.1"}, {"bind", "127.0.0.1"}, {"device-port", "5000"}, {"local-port", "0"}}, ""},
      {{{"bind", "127.0.0"}}, "--bind: not an IPv4 address: 127.0.0"},
      {{{"broadcast", "localhost"}}, "--broadcast: not an IPv4 address: localhost"},
      {{{"broadcast", "256.0.0.1"}}, "--broadcast: not an IPv4 address: 256.0.0.1"},
      {{{"device-port", "0"}}, "--device-port: not a port number: 0"},
      {{{"device-port", "65536"}}, "--device-port: not a port number: 65536"},
      {{{"local-port", "-1"}}, "--local-port: not a port number: -1"},
      {{{"local-port", "12ab"}}, "--local-port: not a port number: 12ab"},
  };
  // Both checks run per case: options come back exactly when no error is expected, and the error
  // text must match word for word. Streaming c.error names the failing case in the output.
  for (const Case& c : cases) {
    std::string error;
    const auto options = read_network_options(c.given, error);
    EXPECT_EQ(options.has_value(), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  // The loop only checked acceptance, so the fully accepted first case is read again to check that
  // each text lands in its own endpoint field.
  std::string error;
  const auto options = read_network_options(cases[0].given, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->endpoints.broadcast_address, "127.0.0.1");
  EXPECT_EQ(options->endpoints.bind_address, "127.0.0.1");
  EXPECT_EQ(options->endpoints.device_port, 5000);
  EXPECT_EQ(options->endpoints.local_port, 0);
  // No settings option was given, so settings_path stays empty.
  EXPECT_EQ(options->settings_path, "") << "the command line reads a settings file only when told to";
}

// With no options at all, each endpoint equals a default-constructed NetworkEndpoints. The bind
// address is the exception and must be empty, meaning none is chosen.
TEST(NetworkOptions, without_options_the_tool_talks_as_the_devices_expect) {
  std::string error;
  const auto options = read_network_options({}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->endpoints.broadcast_address, NetworkEndpoints{}.broadcast_address);
  EXPECT_EQ(options->endpoints.device_port, NetworkEndpoints{}.device_port);
  EXPECT_EQ(options->endpoints.local_port, NetworkEndpoints{}.local_port);
  EXPECT_EQ(options->endpoints.bind_address, "");
}

// A folder with a firmware image, for the commands that check their files.
class FleetCommandLineTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so each test's files stay apart in the shared temp
  // directory. It holds fw.bin with the content "image" for the commands that refuse a missing
  // file.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tvk_cli_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder_);
    // The temporary ofstream is flushed and closed at the end of this statement, so the file
    // exists before the test body runs.
    std::ofstream(file("fw.bin")) << "image";
  }
  // Removes the folder with everything a test wrote into it, even when the test failed.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Only names passed through file() live in the folder. Bare names such as "missing.epb" are
  // relative to the working directory and are expected not to exist there.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// Every case must end as Kind::Usage with its exact message. Edge cases: port 4 and value 256 are
// one past the 0..3 and 0..255 ranges, and "--search-time" as the last word has no value to take.
// "--all=1" is refused because --all takes no value. The rollout options are refused for backup,
// which changes nothing.
TEST_F(FleetCommandLineTest, mistakes_are_usage_errors_in_the_programs_words) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"flash", "--all"}, "flash takes one FILE"},
      {{"flash", file("fw.bin"), file("fw.bin"), "--all"}, "flash takes one FILE"},
      {{"restore", "missing.epb", "--all"}, "restore: no such file: missing.epb"},
      {{"brand", "--all"}, "brand takes a COOKIE file per device"},
      {{"brand", file("fw.bin"), "nothing.cookie", "--all"}, "brand: no such file: nothing.cookie"},
      {{"io", "read", "4", "--all"}, "io: PORT is 0 to 3, VALUE 0 to 255"},
      {{"io", "write", "1", "256", "--all"}, "io: PORT is 0 to 3, VALUE 0 to 255"},
      {{"io", "toggle", "1", "--all"}, "io read PORT | io write PORT VALUE"},
      {{"ping", "extra", "words", "--all"}, "ping takes no further arguments: extra words"},
      {{"ping"}, "ping: name the devices (--mac, --ip, --product or --all)"},
      {{"ping", "--mac", "02:00:00"}, "--mac: not a MAC address: 02:00:00"},
      {{"ping", "--product", "65536"}, "--product: not a product id: 65536"},
      {{"ping", "--all", "--timeout", "0"}, "--timeout: seconds from 1 to 86400"},
      {{"ping", "--all", "--search-time", "soon"}, "--search-time: not a duration in ms: soon"},
      {{"config", "--all", "--dhcp", "maybe"}, "--dhcp: on or off"},
      {{"list", "--format", "xml"}, "--format: table, csv or json"},
      {{"ping", "--all", "--bind", "127.0.0"}, "--bind: not an IPv4 address: 127.0.0"},
      {{"ping", "--all", "--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
      {{"ping", "--all=1"}, "unknown option '--all=1'"},
      {{"ping", "--all", "--search-time"}, "--search-time needs a value"},
      {{"flash", file("fw.bin"), "--all", "--wave", "0"}, "--wave: a whole number from 1: 0"},
      {{"flash", file("fw.bin"), "--all", "--canary", "-1"}, "--canary: a whole number from 0: -1"},
      {{"flash", file("fw.bin"), "--all", "--max-failures", "x"}, "--max-failures: a whole number from 1: x"},
      {{"flash", file("fw.bin"), "--all", "--verify-timeout", "0"}, "--verify-timeout: seconds from 1 to 3600"},
      {{"backup", "--all", "--journal", "j.jsonl"},
       "backup: --wave, --canary, --max-failures and --journal are for commands that change devices"},
  };
  // A fresh FleetCommandLine per case, so nothing parsed for one case can satisfy or spoil the
  // next.
  for (const Case& c : cases) {
    FleetCommandLine parsed;
    const CommandLineResult result = parse_fleet_command_line(c.args, parsed);
    EXPECT_EQ(result.kind, Kind::Usage) << c.error;
    EXPECT_EQ(result.text, c.error);
  }
}

// Value options accept both "--product=49" and a separate word. A repeated --mac adds to the list,
// while a repeated --search-time keeps only the last value.
TEST_F(FleetCommandLineTest, every_option_lands_in_the_request_the_choice_or_the_report) {
  FleetCommandLine c;
  const CommandLineResult result = parse_fleet_command_line(
      {"flash", file("fw.bin"), "--mac", "02:00:00:00:00:01", "--ip", "127.0.1.3", "--mac", "02:00:00:00:00:02",
       "--product=49", "--dir", "saved", "--no-backup", "--trace", "--json", "--timeout", "0x10",
       "--search-time", "100", "--search-time", "400", "--broadcast", "127.0.0.1", "--device-port", "5000",
       "--bind", "127.0.0.1", "--settings", "my.ini", "--pcap", "run.pcap", "--support-bundle", "b.zip"},
      c);
  ASSERT_EQ(result.kind, Kind::Run) << result.text;
  EXPECT_EQ(c.request.operation, FleetOperation::Flash);
  EXPECT_EQ(c.request.file, file("fw.bin"));
  EXPECT_EQ(c.request.backup_dir, "saved");
  EXPECT_FALSE(c.request.backup_first);
  EXPECT_TRUE(c.request.trace);
  EXPECT_TRUE(c.print_log) << "--trace implies --log";
  EXPECT_TRUE(c.json);
  // --timeout is in seconds and read as hexadecimal here: 0x10 is 16 seconds, times 1000 gives
  // 16000 ms.
  EXPECT_EQ(c.request.job_timeout_ms, 16000u) << "hexadecimal seconds";
  EXPECT_EQ(c.search_ms, 400u) << "the last of a repeated option";
  ASSERT_EQ(c.choice.macs.size(), 2u);
  EXPECT_EQ(c.choice.macs[1], *parse_mac("02:00:00:00:00:02"));
  EXPECT_EQ(c.choice.ips, std::vector<std::string>{"127.0.1.3"});
  EXPECT_EQ(c.choice.product, 49);
  EXPECT_FALSE(c.choice.all);
  EXPECT_EQ(c.launch.endpoints.broadcast_address, "127.0.0.1");
  EXPECT_EQ(c.launch.endpoints.device_port, 5000);
  EXPECT_EQ(c.launch.endpoints.bind_address, "127.0.0.1");
  EXPECT_EQ(c.launch.settings_path, "my.ini");
  EXPECT_EQ(c.pcap_path, "run.pcap");
  EXPECT_EQ(c.support_bundle_path, "b.zip");
  // None of these options were given, so these are the flash defaults: a 30000 ms (30 s) verify
  // timeout, 2 retries and wave 0.
  EXPECT_TRUE(c.request.verify) << "a flash is verified unless told not to";
  EXPECT_EQ(c.request.verify_timeout_ms, 30000u);
  EXPECT_EQ(c.request.rollout.retries, 2) << "the command line's default";
  EXPECT_EQ(c.request.rollout.wave, 0) << "all at once";

  // A second parse sets every rollout option. --retries accepts 0, unlike --max-failures, which
  // starts at 1. --verify-timeout 45 becomes 45000 ms.
  FleetCommandLine rollout;
  ASSERT_EQ(parse_fleet_command_line({"flash", file("fw.bin"), "--product", "49", "--wave", "10", "--canary", "1",
                                      "--max-failures", "3", "--retries", "0", "--journal", "site.jsonl",
                                      "--no-verify", "--verify-timeout", "45"},
                                     rollout)
                .kind,
            Kind::Run);
  EXPECT_EQ(rollout.request.rollout.wave, 10);
  EXPECT_EQ(rollout.request.rollout.canary, 1);
  EXPECT_EQ(rollout.request.rollout.max_failures, 3);
  EXPECT_EQ(rollout.request.rollout.retries, 0);
  EXPECT_EQ(rollout.request.rollout.journal, "site.jsonl");
  EXPECT_FALSE(rollout.request.verify);
  EXPECT_EQ(rollout.request.verify_timeout_ms, 45000u);
}

TEST_F(FleetCommandLineTest, commands_take_their_words_and_defaults) {
  FleetCommandLine io;
  // The value is also read in hexadecimal: 0xFF is 255, the top of the allowed range, and port 3
  // is the top port.
  ASSERT_EQ(parse_fleet_command_line({"io", "write", "3", "0xFF", "--all"}, io).kind, Kind::Run);
  EXPECT_EQ(io.request.operation, FleetOperation::IoWrite);
  EXPECT_EQ(io.request.io_port, 3);
  EXPECT_EQ(io.request.io_value, 0xFF);
  EXPECT_TRUE(io.choice.all);

  FleetCommandLine config;
  // Only the fields given are set. "--dhcp off" becomes false, and the netmask and gateway remain
  // empty optionals.
  ASSERT_EQ(parse_fleet_command_line({"config", "--all", "--new-ip", "10.0.0.5", "--dhcp", "off"}, config).kind,
            Kind::Run);
  EXPECT_EQ(config.request.config.ip, "10.0.0.5");
  EXPECT_EQ(config.request.config.dhcp, false);
  EXPECT_FALSE(config.request.config.netmask) << "fields not given stay";
  EXPECT_FALSE(config.request.config.gateway);

  FleetCommandLine list;
  // Without --all, list still runs. The checks after it are the defaults for a bare command:
  // backup folder "." and backup first, a 1800000 ms (30 minute) job timeout, search time 0 and no
  // log printing.
  ASSERT_EQ(parse_fleet_command_line({"list", "--format", "csv"}, list).kind, Kind::Run)
      << "list takes every device when none is named";
  EXPECT_EQ(list.list_format, ListFormat::Csv);
  EXPECT_EQ(list.request.backup_dir, ".");
  EXPECT_TRUE(list.request.backup_first);
  EXPECT_EQ(list.request.job_timeout_ms, 1800000u);
  EXPECT_EQ(list.search_ms, 0u);
  EXPECT_FALSE(list.print_log);
}

TEST_F(FleetCommandLineTest, help_names_the_options_commands_and_exit_codes) {
  FleetCommandLine c;
  // --help wins even though flash is missing its FILE, giving Kind::Help instead of a usage error.
  const CommandLineResult result = parse_fleet_command_line({"flash", "--help"}, c);
  ASSERT_EQ(result.kind, Kind::Help);
  // Only these fragments are looked for, so the wording around them can change. A miss prints the
  // fragment and the whole help text.
  for (const char* part : {"--backup-dir <dir>", "--broadcast <address>", "--trace", "io read PORT",
                           "Exit codes: 0 every device passed", "4 the tool's UDP port could not be opened"})
    EXPECT_NE(result.text.find(part), std::string::npos) << part << "\n" << result.text;
}

}  // namespace
}  // namespace tvk
