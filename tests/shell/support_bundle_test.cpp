// The support bundle's archive: files written with libzip and read back,
// by libzip and by Python's zipfile; archives it refuses and folders it
// cannot write to; and what the bundle holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/shell/device_list_text.h"
#include "app/shell/pcap_file.h"
#include "app/shell/support_bundle.h"
#include "app/shell/zip_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reader.h"

namespace tvk::test {
namespace {

// Entry names, in archive order.
std::vector<std::string> names_of(const std::vector<ZipFile>& files) {
  std::vector<std::string> names;
  for (const ZipFile& f : files) names.push_back(f.name);
  return names;
}

// Runs python3 with an empty program through the shell; exit status 0 means it can be run.
bool python_available() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

// The entries cover CRLF text, every byte value four times over, an empty file, a UTF-8 name
// inside a folder and one mebibyte of a single letter.
TEST(ZipArchive, holds_every_file_in_order_with_its_bytes_deflated) {
  std::string binary;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  const std::vector<ArchiveEntry> entries{
      {"log.txt", "line one\r\nline two\r\n"},
      {"trace.pcap", binary},  // NUL and every other byte
      {"empty.txt", ""},
      {"Stra\xC3\x9F" "e/notes.txt", "in a folder, UTF-8 name"},
      {"big.txt", std::string(1u << 20, 'x')},
  };
  TempDir folder;
  const std::string path = folder.file("bundle.zip");
  // An empty string means the archive was written.
  ASSERT_EQ(save_zip_archive(path, entries), "");

  const auto files = read_zip(path);
  ASSERT_TRUE(files.has_value()) << "libzip cannot read it back whole";
  ASSERT_EQ(files->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*files)[i].name, entries[i].name) << i;
    EXPECT_EQ((*files)[i].bytes, entries[i].bytes) << entries[i].name;
    // Every entry is stored deflated, the empty one included.
    EXPECT_TRUE((*files)[i].deflated) << entries[i].name;
  }
  EXPECT_LT(read_file(path).size(), 64u * 1024) << "a megabyte of one letter is compressed";

  // A reader that is not libzip: Python's zipfile lists and CRC-checks it.
  if (!python_available()) GTEST_SKIP() << "python3 is not installed";
  // The path is quoted for the shell, and "-t" makes zipfile test each entry; exit status 0 means
  // all of them passed.
  EXPECT_EQ(std::system(("python3 -m zipfile -t '" + path + "' >/dev/null").c_str()), 0);
}

// None of these may leave a file behind: no entries, an empty name, or the same name twice.
TEST(ZipArchive, refuses_an_archive_it_cannot_make_and_writes_nothing) {
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
  };
  const std::vector<Case> cases{
      {"no files", {}},
      {"a file without a name", {{"a.txt", "a"}, {"", "b"}}},
      {"a name twice", {{"a.txt", "a"}, {"b.txt", "b"}, {"a.txt", "c"}}},
  };
  TempDir folder;
  for (const Case& c : cases) {
    // The same path serves every case, so a file left by one case would also fail the next.
    const std::string path = folder.file("refused.zip");
    EXPECT_NE(save_zip_archive(path, c.entries), "") << c.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

// One path runs through folders that do not exist, the other through a plain file used as a
// folder.
TEST(ZipArchive, a_place_it_cannot_write_to_is_reported_with_the_path) {
  TempDir folder;
  write_file(folder.file("plain-file"), "not a folder");
  for (const std::string& path : {folder.file("no/such/folder/bundle.zip"), folder.file("plain-file/bundle.zip")}) {
    const std::string error = save_zip_archive(path, {{"log.txt", "x"}});
    // The error text must hold the folder part of the path, which is everything before its last
    // slash.
    EXPECT_NE(error.find(path.substr(0, path.rfind('/'))), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The failed save leaves the plain file's content untouched.
  EXPECT_EQ(read_file(folder.file("plain-file")), "not a folder");
}

// ---- what the bundle holds ----

TTVKDevice device(const std::string& mac, const std::string& ip) {
  // Both fields are fixed numbers, so only the MAC and IP differ between devices.
  TTVKDevice d;
  d.mac_text = mac;
  d.ip_text = ip;
  d.product_id = 49;
  d.protocol_version = 4;
  return d;
}

// The tag makes each datagram's time and last payload byte distinct.
PacketRecord packet(std::uint8_t tag) {
  PacketRecord p;
  p.unix_time_us = 1'700'000'000'000'000 + tag;
  p.source = {127, 0, 0, 1};
  p.source_port = 50124;
  p.destination = {127, 0, 1, 1};
  p.destination_port = 50123;
  p.payload = {0x54, 0x56, 0x4B, tag};
  return p;
}

// Builds a full SupportFacts before each test; tests change single fields and then call saved().
class SupportBundle : public ::testing::Test {
 protected:
  TempDir folder;
  // facts.packets points at this member, so the fixture owns the datagrams that the bundle reads.
  std::deque<PacketRecord> packets{packet(1), packet(2)};
  SupportFacts facts;

  void SetUp() override {
    facts.program = "TVK_Conf.exe";
    facts.version = parse_source_id(kSourceId);
    facts.host_description = "Host OS: Linux Version 6.1, Build 0";
    facts.log_lines = {"TVK_Conf.exe v1.44 searching devices, please wait...", "2 devices found"};
    facts.packets = &packets;
    // Both devices share one IP address, and each warning names the other device's MAC.
    facts.devices = {device("02:00:00:00:00:01", "127.0.1.1"), device("02:00:00:00:00:02", "127.0.1.1")};
    facts.warnings = {{"IP address 127.0.1.1 is also used by the device with MAC 02:00:00:00:00:02."},
                      {"IP address 127.0.1.1 is also used by the device with MAC 02:00:00:00:00:01."}};
    // The created time carries 900 ms, which created_utc in about.json drops to whole seconds.
    facts.created = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours{4} +
                    std::chrono::minutes{52} + std::chrono::seconds{5} + std::chrono::milliseconds{900};
  }
  // Saves to the same path each time and expects success. It returns no entries when the archive
  // cannot be read back.
  std::vector<ZipFile> saved() {
    const std::string path = folder.file("support-bundle.zip");
    EXPECT_EQ(save_support_bundle(path, facts), "");
    auto files = read_zip(path);
    EXPECT_TRUE(files.has_value());
    return files.value_or(std::vector<ZipFile>{});
  }
  static nlohmann::json about(const std::vector<ZipFile>& files) {
    // A missing about.json parses as JSON null, so comparisons fail rather than throw.
    return nlohmann::json::parse(zip_entry(files, "about.json").value_or("null"));
  }
};

// The settings file is stored under settings/ with its bare file name, between devices.json and
// about.json.
TEST_F(SupportBundle, holds_the_log_the_capture_the_device_list_the_settings_and_the_version) {
  facts.settings_path = folder.file("TVK_Conf.ini");
  write_file(facts.settings_path, "[Options]\r\nudp trace=1\r\n");
  const std::vector<ZipFile> files = saved();
  EXPECT_EQ(names_of(files), (std::vector<std::string>{"log.txt", "trace.pcap", "devices.json",
                                                       "settings/TVK_Conf.ini", "about.json"}));
  EXPECT_EQ(zip_entry(files, "log.txt"),
            "TVK_Conf.exe v1.44 searching devices, please wait...\r\n2 devices found\r\n");
  EXPECT_EQ(zip_entry(files, "trace.pcap"), pcap_file_bytes(packets));
  EXPECT_EQ(zip_entry(files, "devices.json"), device_list(facts.devices, facts.warnings, ListFormat::Json));
  EXPECT_EQ(zip_entry(files, "settings/TVK_Conf.ini"), "[Options]\r\nudp trace=1\r\n");

  const auto devices = nlohmann::json::parse(zip_entry(files, "devices.json").value_or(""));
  // devices.json counts the devices and keeps each device's warnings with that device.
  ASSERT_EQ(devices["count"], 2);
  EXPECT_EQ(devices["devices"][1]["mac"], "02:00:00:00:00:02");
  EXPECT_EQ(devices["devices"][1]["warnings"][0], facts.warnings[1][0]);

  const nlohmann::json expected{{"program", "TVK_Conf.exe"},
                                {"version", "1.44"},
                                {"build_date", "2007/11/16 13:08:08"},
                                {"host", "Host OS: Linux Version 6.1, Build 0"},
                                {"created_utc", "2026-12-13T04:52:05Z"},
                                {"settings_file", "TVK_Conf.ini"}};
  // settings_file holds the bare file name of the settings path.
  EXPECT_EQ(about(files), expected) << "nothing else, no folder of the user";
}

// Only a settings file that can be read is added. An empty or missing path gives a null
// settings_file and no error, while a folder of that name is named and flagged with
// settings_error.
TEST_F(SupportBundle, says_when_the_run_has_no_settings_file_or_it_cannot_be_read) {
  // This is a folder with an .ini name: it exists but cannot be read as a file.
  std::filesystem::create_directory(folder.path() / "folder.ini");
  struct Case {
    std::string settings_path;
    nlohmann::json settings_file;
    bool error;
  };
  const std::vector<Case> cases{
      {"", nullptr, false},                              // no settings file for this run
      {folder.file("missing.ini"), nullptr, false},      // none written yet
      {folder.file("folder.ini"), "folder.ini", true},  // there, but not a file to read
  };
  for (const Case& c : cases) {
    facts.settings_path = c.settings_path;
    const std::vector<ZipFile> files = saved();
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"log.txt", "trace.pcap", "devices.json", "about.json"}))
        << c.settings_path;
    const nlohmann::json a = about(files);
    EXPECT_EQ(a["settings_file"], c.settings_file) << c.settings_path;
    EXPECT_EQ(a.contains("settings_error"), c.error) << a.dump();
  }
}

// A null packet pointer still yields trace.pcap as the header-only file of an empty capture, and
// every log line ends in CRLF.
TEST_F(SupportBundle, without_devices_or_datagrams_still_holds_every_file) {
  facts.packets = nullptr;
  facts.devices.clear();
  facts.warnings.clear();
  facts.log_lines = {"No devices found"};
  const std::vector<ZipFile> files = saved();
  EXPECT_EQ(zip_entry(files, "trace.pcap"), pcap_file_bytes({})) << "an empty capture, its header only";
  EXPECT_EQ(nlohmann::json::parse(zip_entry(files, "devices.json").value_or(""))["count"], 0);
  EXPECT_EQ(zip_entry(files, "log.txt"), "No devices found\r\n");
}

}  // namespace
}  // namespace tvk::test
