// "Save Support Bundle...": after a search on the virtual network, the
// archive holds the log of that search, its datagrams, the listed devices
// with their warnings, the settings file and the version.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/model/main_menu.h"
#include "app/shell/log_file.h"
#include "app/shell/pcap_file.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/zip_reader.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

class SupportBundleFlow : public ToolFixture {
 protected:
  // Two devices share an address: the list warns about both.
  void search_two_devices_sharing_an_address() {
    write_settings("[Options]\r\nudp trace=0\r\n");
    add(device(4, 49, false, 1));
    sim::DeviceProfile twin = device(4, 49, false, 2);
    twin.ip = {127, 0, 1, 1};
    add(twin);
    start_and_search();
    ASSERT_TRUE(logged("2 devices found"));
    ASSERT_TRUE(board().ListBox1.has_warning(0));
  }
  std::vector<ZipFile> archive(const std::string& path) {
    auto files = read_zip(path);
    EXPECT_TRUE(files.has_value()) << path;
    return files.value_or(std::vector<ZipFile>{});
  }
};

TEST_F(SupportBundleFlow, saves_log_capture_devices_settings_and_version_of_a_search) {
  search_two_devices_sharing_an_address();
  const std::vector<std::string> log_before = log();
  const std::string pcap_before = pcap_file_bytes(tool->packet_capture().packets());

  tool->command(&B::SaveSupportBundle1);
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  const UserDialogs::FileRequest& request = dialogs.save_requests[0];
  EXPECT_EQ(request.default_name, "support-bundle.zip");
  EXPECT_EQ(request.filter_name, "Zip archive");
  EXPECT_EQ(request.pattern, "*.zip");
  EXPECT_EQ(request.default_extension, "zip");
  const std::string path = folder.file("site 7 bundle.zip");
  dialogs.answer_file(path);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(log().back(), "Support bundle saved to " + path);

  const std::vector<ZipFile> files = archive(path);
  ASSERT_EQ(files.size(), 5u);
  // The log as "Save Logfile" writes it: the search's lines.
  EXPECT_EQ(zip_entry(files, "log.txt"), log_file_bytes(log_before));
  EXPECT_NE(zip_entry(files, "log.txt").value_or("").find("2 devices found\r\n"), std::string::npos);
  // The capture as "Save Trace as pcap..." writes it: the search's datagrams.
  EXPECT_EQ(zip_entry(files, "trace.pcap"), pcap_before);
  EXPECT_GE(tool->packet_capture().size(), 4u) << "requests and both replies";

  const auto devices = nlohmann::json::parse(zip_entry(files, "devices.json").value_or(""));
  ASSERT_EQ(devices["count"], 2);
  std::vector<std::string> macs;
  for (const auto& d : devices["devices"]) {
    macs.push_back(d["mac"]);
    EXPECT_EQ(d["ip"], "127.0.1.1");
    ASSERT_EQ(d["warnings"].size(), 1u) << d.dump();
    EXPECT_NE(d["warnings"][0].get<std::string>().find("also used"), std::string::npos);
  }
  EXPECT_EQ(macs, (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02"}));

  EXPECT_EQ(zip_entry(files, "settings/TVK_Conf.ini"), "[Options]\r\nudp trace=0\r\n");
  const auto about = nlohmann::json::parse(zip_entry(files, "about.json").value_or(""));
  EXPECT_EQ(about["program"], "TVK_Conf.exe");
  EXPECT_EQ(about["version"], "1.44");
  EXPECT_EQ(about["host"], board().Label7.text) << "the host line of the window";
  EXPECT_EQ(about["settings_file"], "TVK_Conf.ini");

  // The next dialog offers the name chosen last; cancelling writes nothing.
  tool->command(&B::SaveSupportBundle1);
  EXPECT_EQ(dialogs.save_requests.back().default_name, path);
  const std::size_t lines = log().size();
  dialogs.answer_file(std::nullopt);
  EXPECT_EQ(log().size(), lines);
}

TEST_F(SupportBundleFlow, a_folder_that_cannot_be_written_gives_an_error_box_and_no_log_line) {
  search_two_devices_sharing_an_address();
  const std::size_t lines = log().size();
  const std::string path = folder.file("no/such/folder/bundle.zip");
  dialogs.save_paths = {path};
  tool->command(&B::SaveSupportBundle1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
  EXPECT_NE(dialogs.boxes[0].text.find("no/such/folder"), std::string::npos) << dialogs.boxes[0].text;
  EXPECT_EQ(log().size(), lines);
  // The command line's call reports the same.
  EXPECT_NE(tool->save_support_bundle(path), "");
}

TEST_F(SupportBundleFlow, the_command_line_call_packs_what_the_menu_command_packs) {
  search_two_devices_sharing_an_address();
  const std::string by_call = folder.file("call.zip");
  ASSERT_EQ(tool->save_support_bundle(by_call), "");
  dialogs.save_paths = {folder.file("menu.zip")};
  tool->command(&B::SaveSupportBundle1);
  const std::vector<ZipFile> call = archive(by_call), menu = archive(folder.file("menu.zip"));
  ASSERT_EQ(call.size(), menu.size());
  for (std::size_t i = 0; i < call.size(); ++i) {
    EXPECT_EQ(call[i].name, menu[i].name);
    // about.json holds the time it was made.
    if (call[i].name != "about.json") {
      EXPECT_EQ(call[i].bytes, menu[i].bytes) << call[i].name;
    }
  }
}

// The item follows "Save Trace as pcap..." and is there whenever it is; the
// older program has neither.
TEST_F(SupportBundleFlow, the_item_is_available_whenever_save_trace_is) {
  const MenuEntry* item = find_menu_entry(tvk_conf_menus(), &B::SaveSupportBundle1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent, &B::Options1);
  EXPECT_EQ(std::string(item->caption), "Save Support &Bundle...");
  EXPECT_EQ(item - find_menu_entry(tvk_conf_menus(), &B::SaveTracePcap1), 1) << "right after it";
  EXPECT_EQ(find_menu_entry(yoq_conf_menus(), &B::SaveSupportBundle1), nullptr);

  add(device(4, 49, true, 1));
  start();
  EXPECT_TRUE(board().SaveSupportBundle1.enabled) << "during the search";
  finish_search();
  EXPECT_TRUE(board().SaveSupportBundle1.enabled) << "after it";
  EXPECT_EQ(board().SaveSupportBundle1.visible, board().SaveTracePcap1.visible);
}

}  // namespace
}  // namespace tvk::test
