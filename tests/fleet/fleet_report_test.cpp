// The printed report: JSON that is always valid whatever the devices send,
// CSV quoting, and the exit codes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fleet/fleet_report.h"

namespace tvk {
namespace {

TEST(FleetReport, json_strings_escape_what_the_network_may_send) {
  struct Case {
    std::string text, json;
  };
  const std::vector<Case> cases{
      {"plain", "\"plain\""},
      {"a \"quoted\" \\ name", R"("a \"quoted\" \\ name")"},
      {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"Stra\xC3\x9F" "e", "\"Stra\xC3\x9F" "e\""},         // UTF-8 stays
      {"Stra\xDF" "e", R"("Stra\u00dfe")"},                  // Latin-1 byte
      {"\xE2\x82", R"("\u00e2\u0082")"},                     // cut sequence
      {"\xC0\xAF", R"("\u00c0\u00af")"},                     // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json);
}

TEST(FleetReport, csv_fields_are_quoted_only_when_needed) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// The list carries each device's interface and warnings: an array in JSON,
// one quoted field (the sentences hold commas) in CSV.
TEST(FleetReport, the_device_list_gives_interface_and_warnings_in_every_format) {
  std::vector<TTVKDevice> devices(2);
  devices[0].mac_text = "02:00:00:00:01:13";
  devices[0].ip_text = "127.0.1.13";
  devices[0].arrival_interface = "eth1";
  devices[1].mac_text = "02:00:00:00:01:19";
  devices[1].ip_text = "127.0.1.13";
  const std::vector<std::vector<std::string>> warnings{{"Warning: shared, twice", "Warning: \"far\""}};

  const std::string json = device_list(devices, warnings, ListFormat::Json);
  EXPECT_NE(json.find(R"("interface": "eth1", "warnings": ["Warning: shared, twice", "Warning: \"far\""])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("interface": "", "warnings": [])"), std::string::npos) << "a list too short is none";

  const std::string csv = device_list(devices, warnings, ListFormat::Csv);
  const std::string first_row = csv.substr(csv.find('\n') + 1, csv.find('\n', csv.find('\n') + 1) - csv.find('\n') - 1);
  EXPECT_EQ(first_row.substr(first_row.rfind(",eth1,")),
            R"(,eth1,"Warning: shared, twice; Warning: ""far""")");
  EXPECT_EQ(csv.substr(0, csv.find('\n')).substr(csv.find(",interface")), ",interface,warnings");
}

TEST(FleetReport, the_json_report_names_each_device_and_the_totals) {
  JobResult pass;
  pass.device.mac_text = "02:00:00:00:01:31";
  pass.device.ip_text = "127.0.1.49";
  pass.device.product_id = 49;
  pass.operation = FleetOperation::Flash;
  pass.passed = true;
  pass.message = "Firmware Update completed successfully (duration:0 s)";
  pass.backup_file = "b/eeprom-02-00-00-00-01-31-2026-12-12.epb";
  pass.seconds = 1.5;
  JobResult fail = pass;
  fail.device.mac_text = "02:00:00:00:01:32";
  fail.passed = false;
  fail.message = "Page write TimeOut Error, quit firmware update!";
  fail.backup_file.clear();

  const std::string json = report_json({pass, fail}, "flash");
  EXPECT_NE(json.find("{\"operation\": \"flash\", \"devices\": ["), std::string::npos) << json;
  EXPECT_NE(json.find("\"mac\": \"02:00:00:00:01:31\", \"ip\": \"127.0.1.49\""), std::string::npos);
  EXPECT_NE(json.find("\"result\": \"pass\""), std::string::npos);
  EXPECT_NE(json.find("\"result\": \"fail\", \"message\": \"Page write TimeOut Error, quit firmware update!\", "
                      "\"backup_file\": null"),
            std::string::npos);
  EXPECT_NE(json.find("\"seconds\": 1.500"), std::string::npos);
  EXPECT_NE(json.find("\"totals\": {\"devices\": 2, \"passed\": 1, \"failed\": 1}"), std::string::npos);

  EXPECT_EQ(exit_code({pass}), kExitAllPassed);
  EXPECT_EQ(exit_code({pass, fail}), kExitSomeFailed);
  EXPECT_EQ(exit_code({}), kExitNoDevice);
  JobResult missing = fail;
  missing.found = false;
  EXPECT_EQ(exit_code({missing}), kExitNoDevice) << "only devices that were not found";
  EXPECT_EQ(exit_code({pass, missing}), kExitSomeFailed);
}

}  // namespace
}  // namespace tvk
