/*
 * Tests what selecting a list entry does to the board. Each test gives devices chosen protocol
 * versions, boot loader versions, link settings or ports, runs a full search and then clicks
 * entries by index. It then checks fields, check boxes, menu items, the popup and opened
 * addresses. List indices follow the order in which devices were added. The fourth device()
 * argument gives each device its own last MAC byte, which is why a counter n feeds it. The last
 * tests cover a running or unanswered operation during selection, and how the port field shapes
 * the browser address.
 */
#include <gtest/gtest.h>

#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using Selection = ToolFixture;

// Version 2 always shows a disabled "?" whatever port it reports, version 3 shows its port, and
// version 4 turns 65535 into 80.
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
    EXPECT_EQ(board().Edit1.text, cases[i].text) << i;
    EXPECT_EQ(board().Edit1.enabled, cases[i].enabled) << i;
  }
}

TEST_F(Selection, enter_firmware_needs_boot_loader_2_7) {
  struct Case { std::uint8_t major, minor; bool enabled; };
  // Major is compared first and minor only on a tie: 3.0 passes, while 1.255 fails despite its
  // large minor.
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
    EXPECT_EQ(board().EnterFirmware1.enabled, cases[i].enabled) << i;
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
  // Index 1 is the boot device, because it was added second.
  tool->list_click(1);
  for (ControlId item : {&ControlBoard::SaveConfig1, &ControlBoard::FirmwareUpdate1, &ControlBoard::DeleteEEProm2, &ControlBoard::SaveConfig2,
                           &ControlBoard::FirmwareUpdate2, &ControlBoard::FormatEEProm1, &ControlBoard::FormarEEProm1, &ControlBoard::ReadEEProm1,
                           &ControlBoard::WriteEEProm1, &ControlBoard::ReadWriteIOPort1, &ControlBoard::MACAddress1, &ControlBoard::GroupBox1,
                           &ControlBoard::ProgramDevice1})
    EXPECT_TRUE((board().*item).enabled) << control_name(item);
  EXPECT_FALSE(board().LaunchBrowser1.enabled);
  EXPECT_EQ(board().ListBox1_popup, PopupMenu::BootLoaderContextMenu);
  // "Frscl" is the CPU family text this board shows for product 17, in place of the "ColdFire"
  // seen for product 49.
  EXPECT_EQ(board().Label8.text, "BootLoader Version: 2.7    TVK v4    uC:Frscl");
  for (ControlId box : {&ControlBoard::CheckBox2, &ControlBoard::CheckBox1, &ControlBoard::CheckBox5, &ControlBoard::CheckBox6})
    EXPECT_TRUE((board().*box).checked) << control_name(box);
  EXPECT_TRUE(board().RadioButton2.checked);
  EXPECT_FALSE(board().CheckBox3.checked);
  EXPECT_TRUE(board().CheckBox4.checked);
  EXPECT_TRUE(board().CheckBox7.checked);
  EXPECT_EQ(board().Label2.text, "Current Link: 100 Mbps half-duplex");

  // Going back to the firmware device disables the boot-only items again and switches the popup
  // back.
  tool->list_click(0);
  EXPECT_FALSE(board().SaveConfig1.enabled);
  EXPECT_FALSE(board().MACAddress1.enabled);
  EXPECT_TRUE(board().LaunchBrowser2.enabled);
  EXPECT_EQ(board().ListBox1_popup, PopupMenu::FirmwareContextMenu);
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
    EXPECT_EQ(board().RadioButton1.checked, cases[i].auto_neg) << i;
    EXPECT_EQ(board().RadioButton2.checked, cases[i].manual) << i;
    EXPECT_EQ(board().CheckBox3.enabled, cases[i].enabled) << i;
    EXPECT_EQ(board().Label2.enabled, cases[i].enabled) << i;
    EXPECT_EQ(board().Label2.text, cases[i].text) << i;
  }
}

TEST_F(Selection, selecting_stops_a_timer_that_never_expires) {
  add(device(4, 4, false, 1));
  add(device(4, 4, true, 2));
  start_and_search();
  // An unanswered EEPROM format leaves a running timer of interval 0.
  struct Unanswered final : Operation {
    StepOutcome on_reply(const Datagram&) override { return StepOutcome::Done; }
  } format;
  engine().begin(format, cmd::FormatEeprom);
  // wait(0) starts timer1 with interval 0, and no reply will ever stop it.
  engine().wait(0);
  engine().handle_datagram(nullptr, -1);  // any notification refreshes the menu
  EXPECT_FALSE(board().ReadEEProm1.enabled);
  // Selecting a device stops that timer, which frees the engine and lets the boot-device items
  // become enabled.
  tool->list_click(1);
  EXPECT_FALSE(engine().timer1().running());
  EXPECT_TRUE(board().ReadEEProm1.enabled);
  EXPECT_TRUE(board().SaveConfig1.enabled);
}

TEST_F(Selection, running_operation_keeps_the_items_as_they_are) {
  add(device(4, 4, false, 1));
  add(device(4, 4, true, 2));
  start_and_search();
  // With a 5000 ms wait pending the engine is busy, so the click must not re-evaluate the items.
  engine().wait(5000);
  tool->list_click(1);
  EXPECT_FALSE(board().SaveConfig2.enabled) << "busy: the items keep their state";
  EXPECT_TRUE(board().GroupBox1.enabled);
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
    tool->edit_changed(&ControlBoard::Edit1, c.port);
    tool->list_double_click();
  }
  EXPECT_EQ(dialogs.opened,
            (std::vector<std::string>{"http://127.0.1.1/", "http://127.0.1.1:8080/", "http://127.0.1.3/"}));
  EXPECT_TRUE(dialogs.boxes.empty());

  tool->list_click(0);
  // Each text that is not a port from 1 to 65535 gives an error box and opens nothing.
  for (const char* hostile : {"80@example.org", "8080/../x", "0", "65536", ""}) {
    tool->edit_changed(&ControlBoard::Edit1, hostile);
    tool->command(&ControlBoard::LaunchBrowser1);
  }
  EXPECT_EQ(dialogs.opened.size(), 3u) << "text that is no port never reaches the shell";
  EXPECT_EQ(dialogs.boxes.size(), 5u);

  dialogs.boxes.clear();
  tool->list_click(1);
  // Double-clicking a boot-loader device shows a warning box instead of opening a browser.
  tool->list_double_click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "BootLoader");
  EXPECT_EQ(dialogs.boxes[0].text, "Device is in BootLoader mode! Please reboot!");
  EXPECT_EQ(dialogs.opened.size(), 3u);
}

TEST_F(Selection, clicks_on_an_empty_list_do_nothing) {
  // No devices were added, so the list is empty and index 0 does not exist.
  start_and_search();
  tool->list_click(0);
  tool->list_double_click();
  tool->command(&ControlBoard::LaunchBrowser1);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.opened.empty());
}

}  // namespace
}  // namespace tvk::test
