// The printed report: JSON that is always valid whatever the devices send,
// CSV quoting, and the exit codes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/fleet/fleet_report.h"

namespace tvk {
namespace {

// Whatever bytes a device sends, the document stays valid JSON and reads
// back as the text meant: UTF-8 as it is, other bytes as Latin-1, control
// characters escaped.
TEST(FleetReport, json_documents_hold_whatever_the_network_sends) {
  // Each case pairs the bytes a device might send with the string the JSON parser reads back from
  // the written document.
  struct Case {
    std::string bytes, read_back;
  };
  // Only bytes that do not form valid UTF-8 change. Each of them becomes its Latin-1 character
  // written in UTF-8, so one byte reads back as two.
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"a \"quoted\" \\ name", "a \"quoted\" \\ name"},
      {"line\r\nnext\ttab", "line\r\nnext\ttab"},
      {std::string("nul\0bell\x07", 9), std::string("nul\0bell\x07", 9)},
      {"Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e"},     // UTF-8 stays
      {"Stra\xDF" "e", "Stra\xC3\x9F" "e"},         // Latin-1 byte
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},             // cut sequence
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},             // overlong
  };
  for (const Case& c : cases) {
    // utf8_text turns the raw bytes into text the document can hold, and json_document_text writes
    // the one-member object.
    const std::string text = json_document_text(JsonDocument{{"name", utf8_text(c.bytes)}});
    // The search set is built with an explicit length of 4 so the NUL is part of it. None of
    // carriage return, tab, bell or NUL may appear raw in the written text.
    EXPECT_EQ(text.find_first_of(std::string("\r\t\x07\0", 4)), std::string::npos) << "escaped: " << text;
    const auto read = nlohmann::json::parse(text);  // throws on an invalid document
    EXPECT_EQ(read["name"].get<std::string>(), c.read_back) << text;
  }
}

TEST(FleetReport, csv_fields_are_quoted_only_when_needed) {
  // A comma or a quote puts the field in quotes, and each inner quote is doubled. Plain text stays
  // bare.
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// The list carries each device's interface and warnings: an array in JSON,
// one quoted field (the sentences hold commas) in CSV.
TEST(FleetReport, the_device_list_gives_interface_and_warnings_in_every_format) {
  // Only the first device has an arrival interface. The second is left with an empty one.
  std::vector<TTVKDevice> devices(2);
  devices[0].mac_text = "02:00:00:00:01:13";
  devices[0].ip_text = "127.0.1.13";
  devices[0].arrival_interface = "eth1";
  devices[1].mac_text = "02:00:00:00:01:19";
  devices[1].ip_text = "127.0.1.13";
  // Warnings are matched to devices by index. This list holds an entry only for the first device,
  // so the second device gets an empty array.
  const std::vector<std::vector<std::string>> warnings{{"Warning: shared, twice", "Warning: \"far\""}};

  const auto json = nlohmann::json::parse(device_list(devices, warnings, ListFormat::Json));
  ASSERT_EQ(json["count"], 2);
  EXPECT_EQ(json["devices"][0]["interface"], "eth1");
  EXPECT_EQ(json["devices"][0]["warnings"],
            (std::vector<std::string>{"Warning: shared, twice", "Warning: \"far\""}));
  EXPECT_EQ(json["devices"][1]["interface"], "");
  EXPECT_EQ(json["devices"][1]["warnings"], nlohmann::json::array()) << "a list too short is none";

  const std::string csv = device_list(devices, warnings, ListFormat::Csv);
  // Cuts out the second line of the CSV, the first data row: from just after the first newline up
  // to the next one.
  const std::string first_row = csv.substr(csv.find('\n') + 1, csv.find('\n', csv.find('\n') + 1) - csv.find('\n') - 1);
  // The warnings are joined with "; " into one field. It is quoted because it holds a comma and
  // quotes, and its inner quotes are doubled.
  EXPECT_EQ(first_row.substr(first_row.rfind(",eth1,")),
            R"(,eth1,"Warning: shared, twice; Warning: ""far""")");
  // The header ends with the interface and warnings columns. Searching the whole text works
  // because the header is the first line.
  EXPECT_EQ(csv.substr(0, csv.find('\n')).substr(csv.find(",interface")), ",interface,warnings");
}

TEST(FleetReport, the_json_report_names_each_device_and_the_totals) {
  // A passing flash job with every report field set. fail copies it, then changes the MAC, result
  // and message and clears the backup file.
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

  const std::string text = report_json({pass, fail}, "flash");
  // ordered_json keeps members in the order they were written, so the key list checks the report's
  // order as well as its contents.
  const auto json = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"operation", "devices", "totals"})) << text;
  EXPECT_EQ(json["operation"], "flash");
  ASSERT_EQ(json["devices"].size(), 2u);
  const auto& first = json["devices"][0];
  EXPECT_EQ(first["mac"], "02:00:00:00:01:31");
  EXPECT_EQ(first["ip"], "127.0.1.49");
  EXPECT_EQ(first["product_id"], 49);
  EXPECT_EQ(first["operation"], "flash");
  EXPECT_EQ(first["result"], "pass");
  EXPECT_EQ(first["backup_file"], "b/eeprom-02-00-00-00-01-31-2026-12-12.epb");
  EXPECT_EQ(first["seconds"], 1.5);
  const auto& second = json["devices"][1];
  EXPECT_EQ(second["result"], "fail");
  EXPECT_EQ(second["message"], "Page write TimeOut Error, quit firmware update!");
  // An empty backup file is written as JSON null, not as an empty string.
  EXPECT_TRUE(second["backup_file"].is_null());
  EXPECT_EQ(json["totals"], (nlohmann::ordered_json{{"devices", 2}, {"passed", 1}, {"failed", 1}}));

  // An empty list gives the no-device code, and so does a list holding only devices that were not
  // found. A missing device beside a found one counts as a failure.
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
