/*
 * Checks the network configuration from form text to request datagram. is_dotted_ip and
 * dotted_ip_bytes parse address texts. validate_net_config turns a form into an ordered list of
 * problems, each with a focus field. The ConfigWrite fixture drives the same checks through the
 * tool's edit fields, boxes and SaveConfig items against simulated boot-loader devices. A form
 * that passes goes out as one broadcast datagram whose tail depends on the device's protocol
 * version (2, 3 or 4), and the device's answer, refusal or silence then yields an information box,
 * an error box or a timeout box. A form that fails sends nothing and moves the focus to the first
 * failing field.
 */
#include <gtest/gtest.h>

#include "operations/network_config.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/fake_transport.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

// Accepted: four decimal parts of 0..255, leading zeros allowed, spaces only before or after.
// Refused: three or five parts, an empty part, a leading or trailing dot, trailing letters, inner
// spaces, a part above 255 and a 20-digit part.
TEST(DottedIp, accepts_and_refuses_address_texts) {
  struct Case { const char* text; bool valid; };
  const std::vector<Case> cases = {
      {"192.168.001.010", true}, {" 10.0.0.1", true},     {"010.001.000.255", true},
      {"10.0.0.1   ", true},     {"0.0.0.0", true},       {"10.0.0", false},
      {"10..0.1", false},        {"10.0.0.256", false},   {"10.0.0.1.", false},
      {"10.0.0.1x", false},      {"10.0.0.1 x", false},   {"", false},
      {"   ", false},            {".10.0.0.1", false},    {"256.0.0.1", false},
      {"1.2.3.4.5", false},      {"99999999999999999999.1.1.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dotted_ip(c.text), c.valid) << '"' << c.text << '"';
}

// Leading zeros are read as decimal: "010" gives 10 (0x0A), "001" gives 1; outer spaces are
// trimmed as in the check.
TEST(DottedIp, conversion_agrees_with_the_check_on_spaces_and_leading_zeros) {
  using Bytes4 = std::array<std::uint8_t, 4>;
  EXPECT_EQ(dotted_ip_bytes("192.168.001.010"), (Bytes4{0xC0, 0xA8, 0x01, 0x0A}));
  EXPECT_EQ(dotted_ip_bytes(" 10.0.0.1   "), (Bytes4{10, 0, 0, 1}));
  EXPECT_EQ(dotted_ip_bytes("255.255.255.0"), (Bytes4{255, 255, 255, 0}));
}

// Every field of this form passes; each case changes only what it tests.
NetConfigForm valid_form() {
  NetConfigForm f;
  f.ip = "10.0.0.2";
  f.mac = "02:00:00:00:00:01";
  f.netmask = "255.255.255.0";
  f.gateway = "10.0.0.1";
  f.port = "80";
  return f;
}

// At most one address or port message is given, the first failure in the order ip, netmask,
// gateway, port, followed by the MAC message when the MAC is empty or malformed. The cases accept
// ports 1 to 65534 and skip the port check for "?". The focus is the first problem's field; the
// MAC problem has none.
TEST(ValidateNetConfig, one_address_or_port_message_then_possibly_the_mac_message) {
  struct Case {
    const char* what;
    std::function<void(NetConfigForm&)> change;
    std::vector<std::string> messages;
    NetConfigField focus;
  };
  const std::string port_message = "HTTP Portnum invalid. Please use portnum from 1 to 655534!";
  const std::vector<Case> cases = {
      {"all valid", [](NetConfigForm&) {}, {}, NetConfigField::None},
      {"bad ip", [](NetConfigForm& f) { f.ip = "10.0.0"; }, {"IpAdress not valid!"}, NetConfigField::Ip},
      {"bad ip and netmask: only the first is said",
       [](NetConfigForm& f) { f.ip = "x"; f.netmask = "y"; }, {"IpAdress not valid!"}, NetConfigField::Ip},
      {"bad netmask", [](NetConfigForm& f) { f.netmask = "255.255.255"; }, {"NetMask not valid!"},
       NetConfigField::Netmask},
      {"bad gateway", [](NetConfigForm& f) { f.gateway = "1.2.3.4."; }, {"Gateway Adress not valid!"},
       NetConfigField::Gateway},
      {"empty gateway is not checked", [](NetConfigForm& f) { f.gateway.clear(); }, {}, NetConfigField::None},
      {"port 0", [](NetConfigForm& f) { f.port = "0"; }, {port_message}, NetConfigField::Port},
      {"port 65535", [](NetConfigForm& f) { f.port = "65535"; }, {port_message}, NetConfigField::Port},
      {"port 1", [](NetConfigForm& f) { f.port = "1"; }, {}, NetConfigField::None},
      {"port 65534", [](NetConfigForm& f) { f.port = "65534"; }, {}, NetConfigField::None},
      {"port with a letter", [](NetConfigForm& f) { f.port = "80a"; }, {port_message}, NetConfigField::Port},
      {"a huge port", [](NetConfigForm& f) { f.port = "99999999999999"; }, {port_message}, NetConfigField::Port},
      {"no port (version 2)", [](NetConfigForm& f) { f.port = "?"; }, {}, NetConfigField::None},
      {"no device", [](NetConfigForm& f) { f.mac.clear(); }, {"MaxAddress not valid, please search again!"},
       NetConfigField::None},
      {"bad ip and no device", [](NetConfigForm& f) { f.ip.clear(); f.mac.clear(); },
       {"IpAdress not valid!", "MaxAddress not valid, please search again!"}, NetConfigField::Ip},
      {"mac with six colons", [](NetConfigForm& f) { f.mac = "02:00:00:00:00:0:"; },
       {"MaxAddress not valid, please search again!"}, NetConfigField::None},
  };
  for (const Case& c : cases) {
    NetConfigForm f = valid_form();
    c.change(f);
    const auto problems = validate_net_config(f);
    std::vector<std::string> messages;
    for (const auto& p : problems) messages.push_back(p.message);
    EXPECT_EQ(messages, c.messages) << c.what;
    // With no problems the expected focus is None.
    EXPECT_EQ(problems.empty() ? NetConfigField::None : problems.front().focus, c.focus) << c.what;
  }
}

class ConfigWrite : public ToolFixture {
 protected:
  // A device in boot-loader mode, selected after a search.
  sim::SimDevice& boot_device(std::uint8_t version, std::uint8_t last = 1) {
    auto p = device(version, 49, true, last);
    p.http_port = 80;
    p.link_mode = version >= 4 ? 255 : 0;
    return add(p);
  }
  // Edits and ticks go through the tool's change handlers, as a user's would, so the tool's form
  // state follows them.
  void type(ControlId field, const std::string& text) { tool->edit_changed(field, text); }
  void tick(ControlId box, bool on) { tool->check_changed(box, on); }
  // An empty vector when nothing was sent, so comparisons fail instead of indexing an empty list.
  std::vector<std::uint8_t> last_sent() const {
    return network.sent().empty() ? std::vector<std::uint8_t>{} : network.sent().back().bytes;
  }
};

TEST_F(ConfigWrite, request_bytes_for_protocol_versions_2_3_and_4) {
  struct Case {
    std::uint8_t version;
    std::vector<std::uint8_t> tail;  // after IP, netmask and gateway
  };
  // Flags 0x17 (all four boxes), link "Manual:" 100 Mbit full duplex = 6,
  // port 8080 = 0x1F 0x90.
  const std::vector<Case> cases = {
      {2, {0x17}},
      {3, {0x17, 0x1F, 0x90}},
      {4, {0x06, 0x17, 0x1F, 0x90}},
  };
  for (const Case& c : cases) boot_device(c.version, c.version);
  start_and_search();
  ASSERT_EQ(items().size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    // The device with the case's version is found by its record and clicked, so the list order is
    // not assumed.
    for (int i = 0; i < static_cast<int>(items().size()); ++i)
      if (devices().records[static_cast<std::size_t>(i)].protocol_version == c.version) tool->list_click(i);
    type(&B::Edit2, "192.168.001.010");
    type(&B::Edit4, "255.255.255.0");
    type(&B::Edit5, "192.168.1.1");
    if (c.version >= 3) type(&B::Edit1, "8080");
    for (ControlId box : {&B::CheckBox2, &B::CheckBox1, &B::CheckBox5, &B::CheckBox6}) tick(box, true);
    tick(&B::RadioButton2, true);
    tick(&B::CheckBox3, false);
    tick(&B::CheckBox4, true);
    tick(&B::CheckBox7, true);
    network.clear_sent();
    tool->command(&B::SaveConfig1);

    std::vector<std::uint8_t> expected{'T', 'V', 'K', c.version, 2, 2, 0, 0, 0, 0, c.version,
                                       192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    std::uint8_t sum = 0;
    for (auto b : expected) sum ^= b;
    expected.push_back(sum);
    ASSERT_EQ(network.sent().size(), 1u);
    EXPECT_EQ(last_sent(), expected);
    EXPECT_EQ(last_sent().size(), c.version == 2 ? 25u : c.version == 3 ? 27u : 28u);
    EXPECT_TRUE(network.sent().back().destination.broadcast);
    EXPECT_EQ(engine().pending_op(), cmd::SaveConfig);
  }
}

// On version 4 the first tail byte (index 23) is the link byte. Auto negotiation sends 255 there
// though CheckBox4 is ticked, and an empty gateway fills bytes 19 to 22 with zeros.
TEST_F(ConfigWrite, auto_negotiation_sends_255_whatever_the_boxes_and_an_empty_gateway_zeros) {
  boot_device(4);
  start_and_search();
  tick(&B::RadioButton1, true);
  tick(&B::CheckBox3, false);
  tick(&B::CheckBox4, true);
  type(&B::Edit5, "");
  network.clear_sent();
  tool->command(&B::SaveConfig2);  // the list's pop-up menu does the same
  const auto sent = last_sent();
  ASSERT_EQ(sent.size(), 28u);
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 19, sent.begin() + 23),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(sent[23], 255);
}

// The typed IP, port and box are saved on the device, and the next search reads them back into the
// fields.
TEST_F(ConfigWrite, the_device_takes_the_settings_and_the_next_search_shows_them) {
  auto& d = boot_device(4);
  start_and_search();
  type(&B::Edit2, "127.0.1.77");
  tick(&B::CheckBox2, true);
  type(&B::Edit1, "8081");
  tool->command(&B::SaveConfig1);
  clock.advance(50);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
  EXPECT_EQ(dialogs.boxes[0].caption, "Config Saved");
  EXPECT_EQ(dialogs.boxes[0].text, "Config saved!\r\nRelease Jumper and reboot the Device!");
  EXPECT_EQ(engine().pending_op(), 0);
  EXPECT_FALSE(engine().busy());
  EXPECT_EQ(d.ip_text(), "127.0.1.77");

  tool->command(&B::AllDevices1);
  finish_search();
  EXPECT_EQ(board().Edit2.text, "127.0.1.77");
  EXPECT_EQ(board().Edit1.text, "8081");
  EXPECT_TRUE(board().CheckBox2.checked);
}

TEST_F(ConfigWrite, a_refusing_device_gets_the_error_box) {
  auto& d = boot_device(3);
  // Status 1 is a refusal.
  d.switches().answer_status[cmd::SaveConfig] = 1;
  start_and_search();
  tool->command(&B::SaveConfig1);
  clock.advance(50);
  ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"Config not saved (Error)!"});
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
}

// A reply with status 0 from an unlisted MAC is not matched to the selected device. The 1000 ms
// timer keeps running: nothing at 999 ms, the timeout box by 1001 ms.
TEST_F(ConfigWrite, a_reply_from_another_device_is_not_taken_and_the_save_times_out) {
  auto& d = boot_device(4);
  d.switches().no_answer.insert(cmd::SaveConfig);
  start_and_search();
  tool->command(&B::SaveConfig1);
  network.inject(make_datagram(4, cmd::SaveConfig, Mac{2, 0, 0, 0, 0, 0x42}, {0}));
  clock.advance(999);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(engine().busy());
  EXPECT_FALSE(board().SaveConfig2.enabled) << "an operation waits: the pop-up item is off";
  EXPECT_TRUE(board().SaveConfig1.enabled) << "only a firmware transfer decides the main-menu item";
  clock.advance(2);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Config not saved (Timeout)!"});
  EXPECT_FALSE(network.is_open());
  EXPECT_EQ(engine().pending_op(), 0);
}

// The first failure's box stays open; the second save's timeout box is added after it, and the
// engine ends not busy.
TEST_F(ConfigWrite, a_timeout_arrives_while_the_box_of_an_earlier_failure_is_still_open) {
  auto& d = boot_device(4);
  d.switches().answer_status[cmd::SaveConfig] = 7;
  start_and_search();
  tool->command(&B::SaveConfig1);
  clock.advance(50);
  ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"Config not saved (Error)!"});
  // Nobody closes that box; the user saves again from the menu and the
  // device stays silent.
  d.switches().answer_status.clear();
  d.switches().no_answer.insert(cmd::SaveConfig);
  tool->command(&B::SaveConfig1);
  clock.advance(1001);
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Config not saved (Error)!", "Config not saved (Timeout)!"}));
  EXPECT_FALSE(engine().busy());
}

// With nothing found, the empty IP and MAC both fail and the focus goes to Edit2. After a valid IP
// and netmask are typed, only the MAC message remains.
TEST_F(ConfigWrite, after_a_search_that_found_nothing_only_the_messages_are_shown) {
  start_and_search();
  ASSERT_TRUE(items().empty());
  tool->command(&B::SaveConfig1);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"IpAdress not valid!",
                                                       "MaxAddress not valid, please search again!"}));
  EXPECT_EQ(board().focus, &B::Edit2);

  dialogs.boxes.clear();
  type(&B::Edit2, "10.0.0.2");
  type(&B::Edit4, "255.0.0.0");
  tool->command(&B::SaveConfig1);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"MaxAddress not valid, please search again!"});
  // The search traffic is not cleared, so only the absence of a SaveConfig datagram is checked.
  for (const auto& sent : network.sent()) EXPECT_NE(sent.bytes.at(4), cmd::SaveConfig);
}

TEST_F(ConfigWrite, a_failing_field_gets_the_focus_and_nothing_is_sent) {
  boot_device(4);
  start_and_search();
  struct Case { ControlId field; const char* text; ControlId focus; };
  const std::vector<Case> cases = {
      {&B::Edit2, "10.0.0.256", &B::Edit2},
      {&B::Edit4, "255.0.0", &B::Edit4},
      {&B::Edit5, "1.2.3.x", &B::Edit5},
      {&B::Edit1, "65535", &B::Edit1},
  };
  // A rising focus_serial shows the focus was set again even when it was already there. Each field
  // is restored, so every case has one failing field.
  for (const Case& c : cases) {
    network.clear_sent();
    const std::string before = (board().*c.field).text;
    type(c.field, c.text);
    const auto serial = board().focus_serial;
    tool->command(&B::SaveConfig1);
    EXPECT_EQ(board().focus, c.focus) << c.text;
    EXPECT_GT(board().focus_serial, serial) << c.text;
    EXPECT_TRUE(network.sent().empty()) << c.text;
    type(c.field, before);
  }
}

// An empty port on a version 3 device sends nothing, shows an ERROR box naming the HTTP Port and
// starts no operation.
TEST_F(ConfigWrite, a_port_field_that_passes_but_cannot_be_converted_sends_nothing_and_says_why) {
  boot_device(3);
  start_and_search();
  type(&B::Edit1, "");
  network.clear_sent();
  tool->command(&B::SaveConfig1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
  EXPECT_NE(dialogs.boxes[0].text.find("HTTP Port"), std::string::npos);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(engine().busy());
}

// Version 2 shows "?" in a disabled port field; validation skips it and the 25-byte request is
// sent without a box.
TEST_F(ConfigWrite, a_version_2_device_has_no_port_to_check_or_send) {
  boot_device(2);
  start_and_search();
  EXPECT_EQ(board().Edit1.text, "?");
  EXPECT_FALSE(board().Edit1.enabled);
  network.clear_sent();
  tool->command(&B::SaveConfig1);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(last_sent().size(), 25u);
}

// The radio buttons only enable or disable CheckBox3, 4 and 7, leaving their checks as they are;
// checking RadioButton2 unchecks RadioButton1.
TEST_F(ConfigWrite, link_radio_buttons_switch_the_speed_boxes_without_changing_them) {
  boot_device(4);
  start_and_search();
  tick(&B::CheckBox4, true);
  tick(&B::RadioButton1, true);
  tool->command(&B::RadioButton1);
  for (ControlId box : {&B::CheckBox3, &B::CheckBox4, &B::CheckBox7})
    EXPECT_FALSE((board().*box).enabled) << control_name(box);
  EXPECT_TRUE(board().CheckBox4.checked);
  tick(&B::RadioButton2, true);
  tool->command(&B::RadioButton2);
  for (ControlId box : {&B::CheckBox3, &B::CheckBox4, &B::CheckBox7})
    EXPECT_TRUE((board().*box).enabled) << control_name(box);
  EXPECT_FALSE(board().RadioButton1.checked);
}

}  // namespace
}  // namespace tvk::test
