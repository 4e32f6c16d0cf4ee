#include <gtest/gtest.h>

#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using Selection = ToolFixture;

TEST_F(Selection, http_port_field_by_protocol_version) {
  struct Case { std::uint8_t version; std::uint16_t port; const char* text; bool enabled; };
  const std::vector<Case> cases = {
      {2, 8080, "?", false},
      {3, 8080, "8080", true},
      {4, 65535, "80", true},
      {4, 443, "443", true},
  };
  std::uint8_t n = 1;
  for (const auto& c : cases) {
    auto p = device(c.version, 4, false, n++);
    p.http_port = c.port;
    add(p);
  }
  start_and_search();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tool->list_click(static_cast<int>(i));
    EXPECT_EQ(board().text("Edit1"), cases[i].text) << i;
    EXPECT_EQ(board().enabled("Edit1"), cases[i].enabled) << i;
  }
}

TEST_F(Selection, enter_firmware_needs_boot_loader_2_7) {
  struct Case { std::uint8_t major, minor; bool enabled; };
  const std::vector<Case> cases = {{2, 6, false}, {2, 7, true}, {3, 0, true}, {1, 255, false}};
  std::uint8_t n = 1;
  for (const auto& c : cases) {
    auto p = device(4, 4, true, n++);
    p.bl_major = c.major;
    p.bl_minor = c.minor;
    add(p);
  }
  start_and_search();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tool->list_click(static_cast<int>(i));
    EXPECT_EQ(board().enabled("EnterFirmware1"), cases[i].enabled) << i;
  }
}

TEST_F(Selection, boot_loader_device_enables_programming_and_its_pop_up_menu) {
  add(device(4, 4, false, 1));
  auto boot = device(4, 17, true, 2);
  boot.flags = 0x17;
  boot.link_mode = 6;
  boot.link_status = 3;
  add(boot);
  write_settings("[Options]\nfeatures=32768\n");
  start_and_search();
  tool->list_click(1);
  for (const char* item : {"SaveConfig1", "FirmwareUpdate1", "DeleteEEProm2", "SaveConfig2",
                           "FirmwareUpdate2", "FormatEEProm1", "FormarEEProm1", "ReadEEProm1",
                           "WriteEEProm1", "ReadWriteIOPort1", "MACAddress1", "GroupBox1",
                           "ProgramDevice1"})
    EXPECT_TRUE(board().enabled(item)) << item;
  EXPECT_FALSE(board().enabled("LaunchBrowser1"));
  EXPECT_EQ(board().list.popup_menu, "BootLoaderContextMenu");
  EXPECT_EQ(board().text("Label8"), "BootLoader Version: 2.7    TVK v4    uC:Frscl");
  for (const char* box : {"CheckBox2", "CheckBox1", "CheckBox5", "CheckBox6"})
    EXPECT_TRUE(board().checked(box)) << box;
  EXPECT_TRUE(board().checked("RadioButton2"));
  EXPECT_FALSE(board().checked("CheckBox3"));
  EXPECT_TRUE(board().checked("CheckBox4"));
  EXPECT_TRUE(board().checked("CheckBox7"));
  EXPECT_EQ(board().text("Label2"), "Current Link: 100 Mbps half-duplex");

  tool->list_click(0);
  EXPECT_FALSE(board().enabled("SaveConfig1"));
  EXPECT_FALSE(board().enabled("MACAddress1"));
  EXPECT_TRUE(board().enabled("LaunchBrowser2"));
  EXPECT_EQ(board().list.popup_menu, "FirmwareContextMenu");
}

TEST_F(Selection, link_controls_and_text) {
  struct Case { std::uint8_t mode, status; bool auto_neg, manual, enabled; const char* text; };
  const std::vector<Case> cases = {
      {0, 0, false, false, false, "Current Link: unkown"},
      {255, 7, true, false, true, "Current Link: 100 Mbps full-duplex"},
      {1, 5, false, true, true, "Current Link: 10 Mbps full-duplex"},
  };
  std::uint8_t n = 1;
  for (const auto& c : cases) {
    auto p = device(4, 49, false, n++);
    p.link_mode = c.mode;
    p.link_status = c.status;
    add(p);
  }
  start_and_search();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tool->list_click(static_cast<int>(i));
    EXPECT_EQ(board().checked("RadioButton1"), cases[i].auto_neg) << i;
    EXPECT_EQ(board().checked("RadioButton2"), cases[i].manual) << i;
    EXPECT_EQ(board().enabled("CheckBox3"), cases[i].enabled) << i;
    EXPECT_EQ(board().enabled("Label2"), cases[i].enabled) << i;
    EXPECT_EQ(board().text("Label2"), cases[i].text) << i;
  }
}

TEST_F(Selection, selecting_stops_a_timer_that_never_expires) {
  add(device(4, 4, false, 1));
  add(device(4, 4, true, 2));
  start_and_search();
  // An unanswered EEPROM format leaves a running timer of interval 0.
  engine().pending_op = cmd::FormatEeprom;
  engine().timer1().arm(0);
  engine().handle_datagram(nullptr, -1);  // any notification refreshes the menu
  EXPECT_FALSE(board().enabled("ReadEEProm1"));
  tool->list_click(1);
  EXPECT_FALSE(engine().timer1().running());
  EXPECT_TRUE(board().enabled("ReadEEProm1"));
  EXPECT_TRUE(board().enabled("SaveConfig1"));
}

TEST_F(Selection, running_operation_keeps_the_items_as_they_are) {
  add(device(4, 4, false, 1));
  add(device(4, 4, true, 2));
  start_and_search();
  engine().timer1().arm(5000);
  tool->list_click(1);
  EXPECT_FALSE(board().enabled("SaveConfig2")) << "busy: the items keep their state";
  EXPECT_TRUE(board().enabled("GroupBox1"));
}

TEST_F(Selection, browser_address_from_the_record_and_the_port_field) {
  add(device(4, 4, false, 1));
  add(device(4, 4, true, 2));
  add(device(2, 4, false, 3));
  start_and_search();
  struct Case { int index; const char* port; const char* url; };
  const std::vector<Case> cases = {
      {0, "80", "http://127.0.1.1/"},
      {0, "8080", "http://127.0.1.1:8080/"},
      {2, "?", "http://127.0.1.3/"},
  };
  for (const auto& c : cases) {
    tool->list_click(c.index);
    tool->edit_changed("Edit1", c.port);
    tool->list_double_click();
  }
  EXPECT_EQ(dialogs.opened,
            (std::vector<std::string>{"http://127.0.1.1/", "http://127.0.1.1:8080/", "http://127.0.1.3/"}));
  EXPECT_TRUE(dialogs.boxes.empty());

  tool->list_click(0);
  for (const char* hostile : {"80@example.org", "8080/../x", "0", "65536", ""}) {
    tool->edit_changed("Edit1", hostile);
    tool->command("LaunchBrowser1");
  }
  EXPECT_EQ(dialogs.opened.size(), 3u) << "text that is no port never reaches the shell";
  EXPECT_EQ(dialogs.boxes.size(), 5u);

  dialogs.boxes.clear();
  tool->list_click(1);
  tool->list_double_click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "BootLoader");
  EXPECT_EQ(dialogs.boxes[0].text, "Device is in BootLoader mode! Please reboot!");
  EXPECT_EQ(dialogs.opened.size(), 3u);
}

TEST_F(Selection, clicks_on_an_empty_list_do_nothing) {
  start_and_search();
  tool->list_click(0);
  tool->list_double_click();
  tool->command("LaunchBrowser1");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.opened.empty());
}

}  // namespace
}  // namespace tvk::test
