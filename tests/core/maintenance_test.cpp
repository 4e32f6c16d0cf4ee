// The maintenance commands against simulated devices: reset to factory
// settings and EEPROM format with their question and wait splash (an error
// box over the splash, which closes with the box's OK), MAC
// branding from a cookie file, entering the firmware, and the refusals
// when no device (or another one) is selected.

#include <gtest/gtest.h>

#include "operations/maintenance.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/fake_transport.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

// The refusal text for a command with no device selected, and also the text shown when a question
// is answered after a search that found nothing.
const std::string kNoDevice = "No device selected, please search again!";

class Maintenance : public ToolFixture {
 protected:
  // SetUp runs before each test body, so the settings file is in place before any test calls start
  // or start_and_search.
  void SetUp() override {
    write_settings("[Options]\nfeatures=32768\n");
    // The offer to save the EEPROM first has tests of its own.
    dialogs.every_choice = UserDialogs::Choice::No;
  }

  // Keeps the sent datagrams whose byte 4 equals the command. The expected requests below show
  // byte 4 as the command code after 'T','V','K' and the version. The size check keeps a shorter
  // datagram from being indexed past its end.
  std::vector<sim::VirtualNetwork::SentDatagram> sent_of(std::uint8_t command) const {
    std::vector<sim::VirtualNetwork::SentDatagram> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) out.push_back(s);
    return out;
  }

  // When the splash closes, how many boxes had been shown.
  void watch_splash() {
    // Every board change compares the splash's shown flag with the one seen last. On a
    // shown-to-hidden edge it records the box count, so a test can tell whether an error box came
    // before the splash closed.
    board().on_change = [this] {
      const bool shown = board().Teeprom_splash.shown;
      if (splash_was_shown && !shown) boxes_when_splash_closed = dialogs.boxes.size();
      splash_was_shown = shown;
    };
  }
  bool splash_was_shown = false;
  // A count no case expects (cases expect 0 or 1), so a splash that never closes fails the
  // comparison at the end of the case.
  std::size_t boxes_when_splash_closed = 99;
};

// Every command is run against every device answer, 3 x 3 = 9 cases. Switches, boxes, questions,
// log, sent list and the splash sentinel are reset before each case, so no case sees another's
// state or traffic.
TEST_F(Maintenance, reset_and_format_ask_show_the_splash_and_report_the_answer_or_the_timeout) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_and_search();
  watch_splash();
  // Both reset items share the FactoryReset code, its texts and its 30000 ms wait. Only the format
  // item sends FormatEeprom and waits kFormatTimeoutMs.
  struct Command {
    ControlId item;
    std::uint8_t code;
    std::string caption, question;
    std::uint32_t timeout_ms;
  };
  const std::string reset_question = "Would you really like restore Fabrique default settings ?";
  const std::vector<Command> commands = {
      {&B::DeleteEEProm2, cmd::FactoryReset, "Restore Fab Settings", reset_question, 30000},
      {&B::FormatEEProm1, cmd::FactoryReset, "Restore Fab Settings", reset_question, 30000},
      {&B::FormarEEProm1, cmd::FormatEeprom, "Format EEProm",
       "Would you really like to Format all EEprom content?", kFormatTimeoutMs},
  };
  // Status 0 counts as success and logs the deleted line; status 3 yields the failure box; a
  // silent device yields the timeout box.
  struct Answer {
    const char* what;
    std::optional<std::uint8_t> status;  // nullopt: the device stays silent
    std::vector<std::string> boxes;
    bool logged_deleted;
  };
  const std::vector<Answer> answers = {
      {"done", 0, {}, true},
      {"refused", 3, {"Deleting EEProm failed (Error)!"}, false},
      {"silent", std::nullopt, {"'Format EEProm' caused Timeout!"}, false},
  };
  for (const Command& c : commands) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(control_name(c.item)) + ", " + a.what);
      // Back to default switches, so the previous case's no_answer entry or status does not carry
      // over.
      d.switches() = {};
      // A given status makes the device reply with it; otherwise the code goes into no_answer and
      // the timeout path runs.
      if (a.status) d.switches().answer_status[c.code] = *a.status;
      else d.switches().no_answer.insert(c.code);
      dialogs.boxes.clear();
      dialogs.questions.clear();
      tool->log().clear();
      network.clear_sent();
      boxes_when_splash_closed = 99;

      command(c.item);
      ASSERT_EQ(dialogs.questions.size(), 1u);
      EXPECT_EQ(dialogs.questions[0].caption, c.caption);
      EXPECT_EQ(dialogs.questions[0].text, c.question);
      // The request leaves only after Yes; answering_no_sends_nothing relies on this order.
      EXPECT_TRUE(network.sent().empty()) << "nothing before the answer";
      ASSERT_TRUE(dialogs.answer_question(true));
      answer_dialogs();  // then the offer of a backup, answered No

      // Exactly one datagram is sent: the command, broadcast, carrying the selected device's MAC
      // as make_datagram builds it.
      ASSERT_EQ(network.sent().size(), 1u);
      const auto& request = network.sent()[0];
      EXPECT_EQ(request.bytes, make_datagram(4, c.code, d.mac()));
      EXPECT_TRUE(request.destination.broadcast);
      EXPECT_TRUE(board().Teeprom_splash.shown);
      // While the answer is awaited, pending_op holds the command code; after the answer or the
      // timeout it drops to 0.
      EXPECT_EQ(engine().pending_op(), c.code);

      // A replying device is handled within 10 ms. A silent one is probed one millisecond before
      // the limit and at the limit; for a reset that is 29999 ms (splash shown, no box), then
      // 30000 ms (timeout box, socket closed).
      if (a.status) {
        clock.advance(10);
      } else {
        clock.advance(c.timeout_ms - 1);
        EXPECT_TRUE(board().Teeprom_splash.shown) << "still waiting";
        EXPECT_TRUE(dialogs.boxes.empty());
        clock.advance(1);
        EXPECT_FALSE(network.is_open());
      }
      EXPECT_EQ(dialogs.texts(), a.boxes);
      EXPECT_EQ(logged("EEProm sucessfully deleted!"), a.logged_deleted);
      EXPECT_EQ(engine().pending_op(), 0);
      EXPECT_FALSE(engine().busy());
      // Waiting 1000 ms shows the splash does not close on time alone; only the box's OK ends it.
      if (!a.boxes.empty()) {
        // The error box stands over the splash, which goes with its OK.
        clock.advance(1000);
        EXPECT_TRUE(board().Teeprom_splash.shown) << "the splash waits for the box";
        ASSERT_TRUE(dialogs.close_box());
      }
      EXPECT_FALSE(dialogs.box_open());
      EXPECT_FALSE(board().Teeprom_splash.shown);
      // Expects 0 boxes at the splash's close for success and 1 for a failure, so the box was
      // shown first.
      EXPECT_EQ(boxes_when_splash_closed, a.boxes.size()) << "the box comes before the splash closes";
    }
  }
}

// Answering No to each of the three questions sends nothing and never shows the splash, even 100
// ms later.
TEST_F(Maintenance, answering_no_sends_nothing) {
  add(device(4, 49, true, 1));
  start_and_search();
  network.clear_sent();
  for (ControlId item : {&B::DeleteEEProm2, &B::FormatEEProm1, &B::FormarEEProm1}) {
    command(item);
    ASSERT_TRUE(dialogs.answer_question(false));
  }
  clock.advance(100);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(board().Teeprom_splash.shown);
}

// The question stays open while the name query times out and a device
// announces its name; the reset then goes to the device asked about.
TEST_F(Maintenance, a_question_answered_after_a_timeout_and_a_datagram_still_resets_the_device) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  d.switches().no_answer.insert(cmd::EepromRead);  // the name query goes unanswered
  start_and_search();
  // The name query is still pending after the search, so the reset question opens while another
  // operation waits.
  ASSERT_EQ(engine().pending_op(), cmd::EepromRead);
  tool->command(&B::DeleteEEProm2);
  ASSERT_TRUE(dialogs.question_open());
  // A name datagram (15 'x' bytes) arrives while the question is open.
  network.inject(make_datagram(4, cmd::DeviceName, d.mac(), std::vector<std::uint8_t>(15, 'x')));
  clock.advance(1000);
  // After 1000 ms the read times out with its own box, while the reset question is still
  // unanswered.
  ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"'read EEprom' caused Timeout!"});
  network.clear_sent();

  ASSERT_TRUE(dialogs.answer_question(true));
  answer_dialogs();  // no backup first
  EXPECT_EQ(sent_of(cmd::FactoryReset).size(), 1u);
  EXPECT_TRUE(board().Teeprom_splash.shown);
  clock.advance(10);
  EXPECT_TRUE(logged("EEProm sucessfully deleted!"));
  EXPECT_FALSE(board().Teeprom_splash.shown);
}

// Each way of changing the selection is tried with reset and with format: a new search that finds
// nothing, or a click on the second device. In both, the Yes sends nothing and the last box says
// why.
TEST_F(Maintenance, an_answer_that_comes_after_the_selection_changed_sends_nothing) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a search found nothing",
       [this] {
         // Both devices go, so the new search lists nothing.
         network.remove_device(Mac{2, 0, 0, 0, 0, 1});
         network.remove_device(Mac{2, 0, 0, 0, 0, 2});
         tool->command(&B::AllDevices1);
         finish_search();
       },
       kNoDevice},
      {"another device was selected", [this] { tool->list_click(1); },
       "Another device has been selected in the meantime. Nothing was sent."},
  };
  for (const Case& c : cases) {
    for (ControlId item : {&B::DeleteEEProm2, &B::FormarEEProm1}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::string(control_name(item)));
      // Each pass removes and re-adds devices 1 and 2, so it starts with exactly those two
      // whatever the previous pass left.
      for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t{2}}) {
        network.remove_device(Mac{2, 0, 0, 0, 0, n});
        add(device(4, 49, true, n));
      }
      dialogs.boxes.clear();
      start_and_search();
      command(item);
      c.meanwhile();
      network.clear_sent();
      ASSERT_TRUE(dialogs.answer_question(true));
      clock.advance(100);
      EXPECT_TRUE(network.sent().empty());
      EXPECT_FALSE(board().Teeprom_splash.shown);
      // The refusal is expected as the last box shown.
      ASSERT_FALSE(dialogs.boxes.empty());
      EXPECT_EQ(dialogs.boxes.back().text, c.message);
    }
  }
}

TEST_F(Maintenance, branding_sends_the_cookie_and_todays_date) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  const Mac old_mac = d.mac();
  start_and_search();
  const std::string cookie = folder.file("cookie.bin");
  write_file(cookie, std::string("\x00\x11\x22\x33\x44\x55\x66", 7));  // the seventh byte is not read
  struct Case {
    CalendarDate today;
    std::vector<std::uint8_t> date_bytes;
  };
  // Date bytes are day, month and the year's last two digits: 5.3.2007 gives 05 03 07, and
  // 31.12.2099 gives 0x1F 0x0C 0x63, that is 31, 12, 99.
  const std::vector<Case> cases = {
      {{5, 3, 2007}, {0x05, 0x03, 0x07}},
      {{31, 12, 2099}, {0x1F, 0x0C, 0x63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today.year);
    // The previous pass moved the device to the cookie's MAC, so the old MAC and the unbranded
    // state are restored.
    d.profile().mac = old_mac;
    d.switches().branded = false;
    // The tool reads the date through set_today, so each case fixes its own day.
    tool->set_today([&] { return c.today; });
    tool->log().clear();
    network.clear_sent();
    dialogs.open_paths.push_back(cookie);
    command(&B::MACAddress1);

    ASSERT_EQ(network.sent().size(), 1u);
    const sim::Bytes& request = network.sent()[0].bytes;
    // The request is 'TVK', version 4, SetMac, the old MAC the device still answers to, the
    // cookie's first six bytes, the three date bytes and the XOR of all before them: 5 + 6 + 6 + 3
    // + 1 = 21 bytes.
    sim::Bytes expected{'T', 'V', 'K', 4, cmd::SetMac};
    expected.insert(expected.end(), old_mac.begin(), old_mac.end());
    expected.insert(expected.end(), {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    expected.insert(expected.end(), c.date_bytes.begin(), c.date_bytes.end());
    expected.push_back(xor_checksum(expected.data(), static_cast<int>(expected.size())));
    EXPECT_EQ(request, expected);
    EXPECT_TRUE(network.sent()[0].destination.broadcast);

    clock.advance(10);
    EXPECT_EQ(log().back(), "Mac Address branded!") << "the answer comes from the old address";
    EXPECT_EQ(d.mac(), (Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    ASSERT_TRUE(d.brand_date().has_value());
    EXPECT_EQ(d.brand_date()->day, c.date_bytes[0]);
    EXPECT_EQ(d.brand_date()->year, c.date_bytes[2]);
    // Unlike reset, pending_op keeps SetMac after success; busy is false, so no timer is left
    // running.
    EXPECT_EQ(engine().pending_op(), cmd::SetMac);
    EXPECT_FALSE(engine().busy());
  }
  EXPECT_EQ(dialogs.open_requests.at(0).filter_name, "Firmware");
  EXPECT_EQ(dialogs.open_requests.at(0).pattern, "*.bin");
  EXPECT_EQ(board().Edit3.text, "02:00:00:00:00:01") << "the list keeps the old MAC until the next search";
}

TEST_F(Maintenance, branding_refused_by_the_device_or_unanswered) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_and_search();
  const std::string cookie = folder.file("cookie.bin");
  write_file(cookie, "\x02\x11\x22\x33\x44\x55");
  struct Case {
    const char* what;
    std::function<void(sim::DeviceSwitches&)> set;
    std::string log_line;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"already branded", [](sim::DeviceSwitches& s) { s.branded = true; },
       "Error - Mac Adress already branded", {}},
      // The device brands itself but its answer never comes.
      {"silent", [](sim::DeviceSwitches& s) { s.no_answer.insert(cmd::SetMac); }, "",
       {"'set MAC Address' caused Timeout!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.switches() = {};
    c.set(d.switches());
    dialogs.boxes.clear();
    tool->log().clear();
    dialogs.open_paths.push_back(cookie);
    command(&B::MACAddress1);
    // Both cases stay box-free up to 999 ms. Only the silent device's timeout box appears at 1000
    // ms; the refusing device only logs.
    clock.advance(999);
    EXPECT_TRUE(dialogs.boxes.empty());
    clock.advance(1);
    EXPECT_EQ(dialogs.texts(), c.boxes);
    if (!c.log_line.empty()) {
      EXPECT_EQ(log().back(), c.log_line);
    }
    EXPECT_FALSE(logged("Mac Address branded!"));
    // The socket must be closed only in the timeout case.
    EXPECT_FALSE(network.is_open() && !c.boxes.empty()) << "a timeout closes the socket";
  }
}

TEST_F(Maintenance, a_cookie_that_is_missing_short_or_unreadable_is_refused) {
  add(device(4, 49, true, 1));
  start_and_search();
  const std::string folder_path = folder.path().string();
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> content;
    std::string message;
  };
  // "missing" and "a folder" get no content written; "a folder" uses the test folder itself. The
  // size messages compare the bytes found with the 6 a MAC needs.
  const std::vector<Case> cases = {
      {"missing", folder.file("gone.bin"), std::nullopt, "File '" + folder.file("gone.bin") + "' not found!"},
      {"five bytes", folder.file("five.bin"), std::string("\x00\x11\x22\x33\x44", 5),
       "File '" + folder.file("five.bin") + "' holds 5 bytes, a MAC address 6. Nothing was sent."},
      {"empty", folder.file("empty.bin"), std::string(),
       "File '" + folder.file("empty.bin") + "' holds 0 bytes, a MAC address 6. Nothing was sent."},
      {"a folder", folder_path, std::nullopt, "Cannot read " + folder_path + ": not a file"},
  };
  // The sent list is cleared once and checked after all cases, so no case may send anything.
  network.clear_sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content) write_file(c.path, *c.content);
    dialogs.boxes.clear();
    dialogs.open_paths.push_back(c.path);
    command(&B::MACAddress1);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(dialogs.boxes.at(0).caption, "ERROR");
  }
  clock.advance(100);
  EXPECT_TRUE(network.sent().empty());
}

TEST_F(Maintenance, enter_firmware_is_silent_when_the_device_leaves_and_logs_when_it_stays) {
  add(device(4, 49, true, 1));
  sim::SimDevice& broken = add(device(4, 4, true, 2));  // Atmel: reached by broadcast
  broken.switches().fw_checksum_bad = true;
  start_and_search();
  struct Case {
    int index;
    bool broadcast;
    bool answers;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, true}}) {
    SCOPED_TRACE(c.index);
    tool->list_click(c.index);
    dialogs.boxes.clear();
    tool->log().clear();
    network.clear_sent();
    tool->command(&B::EnterFirmware1);
    const auto requests = sent_of(cmd::EnterFirmware);
    ASSERT_EQ(requests.size(), 1u);
    // 12 bytes: 'TVK', version, command, the six-byte MAC and the checksum, with no payload.
    EXPECT_EQ(requests[0].bytes.size(), 12u);
    EXPECT_EQ(requests[0].destination.broadcast, c.broadcast);
    clock.advance(999);
    EXPECT_EQ(logged("Error - Cannot enter Firmware (checksum failed)"), c.answers);
    EXPECT_EQ(engine().busy(), !c.answers) << "a reply stops the timer";
    clock.advance(1);
    EXPECT_TRUE(dialogs.boxes.empty()) << "the timeout says nothing";
    // The log holds exactly one line when the device answered and none when it left silently.
    EXPECT_EQ(log().size(), c.answers ? 1u : 0u);
    // Unlike the other timeouts, this one keeps pending_op as EnterFirmware and leaves the socket
    // open.
    EXPECT_EQ(engine().pending_op(), cmd::EnterFirmware);
    EXPECT_TRUE(network.is_open());
    EXPECT_FALSE(engine().busy());
  }
  EXPECT_FALSE(network.find_device(Mac{2, 0, 0, 0, 0, 1})->profile().bootloader_mode);
}

TEST_F(Maintenance, every_command_refuses_without_a_selected_device) {
  const std::vector<ControlId> commands = {&B::DeleteEEProm2, &B::FormatEEProm1, &B::FormarEEProm1,
                                        &B::MACAddress1,   &B::EnterFirmware1, &B::ReadEEProm1,
                                        &B::WriteEEProm1};
  // First no device at all; then a device that a later search did not find
  // again, whose record is still in the table.
  add(device(4, 49, true, 1));
  // Pass one removes the device before the first search, so nothing is found. Pass two finds it,
  // then searches again without it, so the list is empty while its record stays.
  for (bool found_earlier : {false, true}) {
    SCOPED_TRACE(found_earlier);
    if (!found_earlier) network.remove_device(Mac{2, 0, 0, 0, 0, 1});
    start_and_search();
    if (found_earlier) {
      ASSERT_EQ(items().size(), 1u);
      network.remove_device(Mac{2, 0, 0, 0, 0, 1});
      tool->command(&B::AllDevices1);
      finish_search();
    }
    ASSERT_TRUE(items().empty());
    network.clear_sent();
    // Remembered to prove the refusals leave the pending operation untouched.
    const std::uint8_t pending = engine().pending_op();
    for (ControlId item : commands) {
      dialogs.boxes.clear();
      tool->command(item);
      EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kNoDevice}) << control_name(item);
    }
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.open_requests.empty());
    EXPECT_TRUE(dialogs.save_requests.empty());
    EXPECT_TRUE(network.sent().empty());
    EXPECT_EQ(engine().pending_op(), pending);
    EXPECT_FALSE(board().Teeprom_splash.shown);
    // Re-added so the next pass's first search finds it.
    add(device(4, 49, true, 1));
  }
}

}  // namespace
}  // namespace tvk::test
