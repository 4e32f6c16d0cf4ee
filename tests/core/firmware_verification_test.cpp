// "Verify after Firmware Update": after a completed update the device is
// told to start its firmware, and searched for until it runs the image.
// Through the whole tool and simulated devices on the virtual clock.

#include <algorithm>

#include "operations/firmware_verification.h"
#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using B = ControlBoard;
using Bytes = std::vector<std::uint8_t>;
// Product number of every simulated device here; the same number sits in the image's
// identification block, so both sides of the comparison name product 49.
constexpr std::uint16_t kColdFire = 49;

// Two pages of family 2, naming product 49 v2.5 in its identification block.
Bytes firmware_image() {
  Bytes b(700);
  // The pattern repeats every 256 bytes: byte 0 is 7, byte 1 is 20, byte 20 is 267 & 0xFF = 11.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 13 + 7) & 0xFF);
  // Every 0x15 in the pattern becomes 0x16, so after the copy below the only 0x15 in the image is
  // the first byte of the block at offset 32.
  std::replace(b.begin(), b.end(), std::uint8_t{0x15}, std::uint8_t{0x16});
  // Bytes 8 to 10 of the block carry kColdFire, then the 2 and the 5 that the tests expect back as
  // "v2.5".
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, kColdFire, 2, 5};
  // The block overwrites image bytes 32 to 42, well inside the 700.
  std::copy(std::begin(block), std::end(block), b.begin() + 32);
  return b;
}

class FirmwareVerify : public ToolFixture {
 protected:
  void SetUp() override { dialogs.every_choice = UserDialogs::Choice::No; }  // no backup first

  // A protocol version 4 device of product 49 with boot loader 2.7 unless told otherwise; the last
  // MAC byte lets the failure cases put a fresh device on the network each time.
  sim::SimDevice& boot_device(std::uint8_t bl_major = 2, std::uint8_t bl_minor = 7, std::uint8_t last_mac_byte = 1) {
    auto p = device(4, kColdFire, true, last_mac_byte);
    p.bl_major = bl_major;
    p.bl_minor = bl_minor;
    sim::SimDevice& d = add(p);
    start_and_search();
    // Set after start_and_search, and only VerifyFirmware outcomes are kept, so neither the search
    // nor the update itself fills verified.
    tool->on_outcome = [this](OperationKind kind, const Outcome& outcome) {
      if (kind == OperationKind::VerifyFirmware) verified = outcome;
    };
    return d;
  }

  // The update with verification on, run until the verification ends.
  void update_and_verify(bool verify_on = true) {
    // Toggles the menu box on before the update; with verify_on false the option stays as loaded
    // from the settings.
    if (verify_on) command(&B::VerifyAfterUpdate1);
    const Bytes image = firmware_image();
    const std::string path = folder.file("fw.bin");
    // The image goes to a real file in the fixture folder, and its path is queued as the answer to
    // the next open-file dialog.
    write_file(path, std::string(image.begin(), image.end()));
    dialogs.open_paths.push_back(path);
    // Clears the sent log so sent() counts only what the update and the verification send.
    network.clear_sent();
    command(&B::FirmwareUpdate1);
    // Advances the virtual clock in 10 ms steps for at most 60 s, twice the 30 s the verification
    // allows, and stops at the first VerifyFirmware outcome.
    for (int t = 0; t < 60000 && !verified; t += 10) clock.advance(10);
  }

  int sent(Command command) const {
    // Byte 4 is the command byte after "TVK" and the protocol version, so datagrams of four bytes
    // or fewer are skipped before indexing.
    return static_cast<int>(std::count_if(network.sent().begin(), network.sent().end(),
                                          [&](const auto& s) { return s.bytes.size() > 4 && s.bytes[4] == command; }));
  }

  // The lines after the update's completion line.
  std::vector<std::string> lines_after_completion() {
    const auto done = std::find_if(log().begin(), log().end(), [](const std::string& l) {
      // rfind from position 0 can only match at the start, so this is a prefix test on each log
      // line.
      return l.rfind("Firmware Update completed successfully", 0) == 0;
    });
    EXPECT_NE(done, log().end());
    // Everything logged after the completion line, in order, so a test can compare the exact
    // sequence the verification adds.
    return {done + 1, log().end()};
  }

  // Empty until a verification ends; a test that runs several verifications must reset it, or
  // update_and_verify stops at once on the previous outcome.
  std::optional<Outcome> verified;
};

TEST_F(FirmwareVerify, a_device_that_comes_back_with_the_image_is_verified_after_the_completion_lines) {
  boot_device();
  update_and_verify();
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->status, OutcomeStatus::Done);
  EXPECT_EQ(session().verification().result(), VerifyResult::Verified);
  EXPECT_EQ(session().verification().running(), "v2.5");
  EXPECT_EQ(lines_after_completion(),
            (std::vector<std::string>{"Release Jumper and reboot the Device!",
                                      "Verifying the firmware: entering the firmware...",
                                      "Verifying the firmware: waiting for the device to answer in firmware mode...",
                                      "Firmware verified: the device runs v2.5"}));
  // Exactly one request: the device answered in firmware mode, so the request was never repeated.
  EXPECT_EQ(sent(cmd::EnterFirmware), 1);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FirmwareVerify, every_way_the_new_firmware_can_fail_is_reported_as_a_failure_never_as_success) {
  struct Case {
    const char* name;
    std::function<void(sim::SimDevice&)> arrange;
    VerifyResult result;
    std::string last_line;
  };
  // Each case makes the boot loader or firmware misbehave in one way; every one must end Failed
  // with its own result and with its last log line shown in a box.
  const std::vector<Case> cases = {
      {"the boot loader finds the checksum wrong", [](sim::SimDevice& d) { d.switches().fw_checksum_bad = true; },
       VerifyResult::ChecksumFailed,
       "Firmware verification failed: the boot loader found the firmware's checksum wrong"},
      {"its answer comes after the wait, while the device is searched for",
       [](sim::SimDevice& d) {
         d.switches().fw_checksum_bad = true;
         // The boot loader's checksum answer is held back 2.5 s, so it arrives after the tool has
         // stopped waiting for it and begun searching; it must still count as the failure.
         d.switches().answer_delay_ms[cmd::EnterFirmware] = 2500;
       },
       VerifyResult::ChecksumFailed,
       "Firmware verification failed: the boot loader found the firmware's checksum wrong"},
      {"the firmware never comes up", [](sim::SimDevice& d) { d.switches().fw_hangs = true; }, VerifyResult::NotBack,
       "Firmware verification failed: the device did not answer in firmware mode within 30 s"},
      {"the boot loader ignores the request",
       [](sim::SimDevice& d) {
         // An empty reply list swallows the request, so the device stays in its boot loader.
         d.set_command_handler(cmd::EnterFirmware, [](sim::SimDevice&, const auto&) { return sim::SimDevice::Replies{}; });
       },
       VerifyResult::NotBack, "Firmware verification failed: the device was still in its boot loader after 30 s"},
      {"the device runs another version",
       [](sim::SimDevice& d) {
         d.set_command_handler(cmd::EnterFirmware, [](sim::SimDevice& device, const auto&) {
           // Leaves boot loader mode running 2.4, one minor version below the image's 2.5, without
           // answering the request.
           device.profile().bootloader_mode = false;
           device.profile().fw_major = 2;
           device.profile().fw_minor = 4;
           return sim::SimDevice::Replies{};
         });
       },
       VerifyResult::OtherFirmware,
       "Firmware verification failed: the device runs product 49 v2.4, the image is product 49 v2.5"},
  };
  // MAC byte of the previous case's device, 0 before the first case.
  std::uint8_t last = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device each time; late answers of the one before find no tool
    // that waits for them.
    if (last > 0) network.remove_device(device(4, kColdFire, true, last).mac);
    // Case 1 gets MAC byte 1, case 2 removes that device and adds byte 2, and so on up to 5.
    ++last;
    // Without this the loop in update_and_verify would stop at once on the previous case's
    // outcome.
    verified.reset();
    // Cleared so that boxes.back() below belongs to this case.
    dialogs.boxes.clear();
    c.arrange(boot_device(2, 7, last));
    update_and_verify();
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->status, OutcomeStatus::Failed);
    EXPECT_EQ(session().verification().result(), c.result);
    EXPECT_EQ(log().back(), c.last_line);
    ASSERT_FALSE(dialogs.boxes.empty()) << "a failed verification is shown in a box";
    EXPECT_EQ(dialogs.boxes.back().text, c.last_line);
  }
}

TEST_F(FirmwareVerify, the_device_is_searched_for_a_few_seconds_apart_and_told_again_when_still_in_its_boot_loader) {
  sim::SimDevice& d = boot_device();
  // The boot loader never leaves for its firmware, so the tool keeps searching and asking again
  // until the 30 s are up.
  d.set_command_handler(cmd::EnterFirmware, [](sim::SimDevice&, const auto&) { return sim::SimDevice::Replies{}; });
  update_and_verify();
  // Enter firmware five times at most; a search about every 3 s for 30 s,
  // each with the requests of the three protocol versions.
  EXPECT_EQ(sent(cmd::EnterFirmware), 5);
  // 27 to 42 Search datagrams are 9 to 14 search rounds of three requests in the 30 s window.
  EXPECT_GE(sent(cmd::Search), 3 * 9);
  EXPECT_LE(sent(cmd::Search), 3 * 14);  // each request again costs its wait, then a search
}

TEST_F(FirmwareVerify, a_boot_loader_before_2_7_is_not_verifiable_and_gets_no_request) {
  // Boot loader 2.6, one minor version below the 2.7 the verification needs.
  boot_device(2, 6);
  update_and_verify();
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->status, OutcomeStatus::Refused);
  EXPECT_EQ(session().verification().result(), VerifyResult::NotVerifiable);
  EXPECT_EQ(log().back(), "Firmware not verified: boot loader v2.6 cannot check its firmware (2.7 or later can)");
  EXPECT_EQ(sent(cmd::EnterFirmware), 0);
}

TEST_F(FirmwareVerify, off_by_default_and_remembered_in_a_section_of_its_own) {
  // features=0, plus a section the tool does not own, which must survive the tool rewriting the
  // file.
  write_settings("[Options]\r\nfeatures=0\r\n[Foreign]\r\nkey=value\r\n");
  boot_device();
  EXPECT_FALSE(board().VerifyAfterUpdate1.checked);
  // With the option left off nothing sets verified, so the loop in update_and_verify runs its full
  // 60 s.
  update_and_verify(false);
  EXPECT_FALSE(verified);
  EXPECT_EQ(sent(cmd::EnterFirmware), 0);

  // Off, the file gets no section of ours.
  tool->form_close();
  // Closing the form writes the settings, yet with the option off no [Tool] section appears.
  EXPECT_EQ(read_file(settings_path()).find("[Tool]"), std::string::npos);

  command(&B::VerifyAfterUpdate1);
  EXPECT_TRUE(board().VerifyAfterUpdate1.checked);
  tool->form_close();
  const std::string text = read_file(settings_path());
  // The foreign section is kept byte for byte, CRLF line ends included.
  EXPECT_NE(text.find("[Foreign]\r\nkey=value\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Tool]\r\nverify after firmware update=1\r\n"), std::string::npos) << text;

  // A fresh start reads the saved option back into the menu box.
  start();
  EXPECT_TRUE(board().VerifyAfterUpdate1.checked);
}

}  // namespace
}  // namespace tvk::test
