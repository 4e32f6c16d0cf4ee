// One device session without a window: every operation it starts ends with
// exactly one typed outcome, whatever the device answers, and the outcome
// (not a text) says how it went.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/app_settings.h"
#include "operations/device_session.h"
#include "sim/virtual_network.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

using Status = OutcomeStatus;
using Bytes = std::vector<std::uint8_t>;

// Stands in for the window. It records each finished operation's kind and outcome in order, so a
// test can count that one start gave exactly one outcome.
class Recorder final : public SessionHost {
 public:
  struct Ended {
    OperationKind kind;
    Outcome outcome;
  };
  void operation_finished(OperationKind kind, const Outcome& outcome) override { ended.push_back({kind, outcome}); }
  std::vector<Ended> ended;
};

// A family-2 image for product 49 with its identification block.
Bytes image_for(std::uint8_t product) {
  // The image is two 512-byte pages plus 10 bytes of 0x5A filler, 1034 bytes in all. The block is
  // copied to offset 32, so the product id lands at byte 40, where image_for(50) makes a
  // mismatching image.
  Bytes b(2 * 512 + 10, 0x5A);
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, product, 1, 2};
  std::copy(std::begin(block), std::end(block), b.begin() + 32);
  return b;
}

class Session : public ::testing::Test {
 public:
  // A simulated device is added, and its own search reply is decoded by the current record rules.
  // This yields the TTVKDevice a real search would list, and select() takes it without a search
  // being run.
  Session() {
    session.engine().configure({kDefaultTimeoutTable, 0});
    sim_device = &network.add_device(sim::SimDevice(device(4, 49, true, 1)));
    DeviceTable table;
    const Bytes reply = sim_device->search_reply();
    current_record_rules().decode(table, Datagram{reply.data(), static_cast<int>(reply.size())}, false);
    record = table.records[0];
  }
  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = folder.file(name);
    write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  // The members are built in declaration order, so the clock, network and host exist before the
  // session that is given references to them. The network's seed 7 keeps any fault decisions
  // repeatable.
  VirtualScheduler clock{1000};
  sim::VirtualNetwork network{clock, 7};
  Recorder host;
  DeviceSession session{network, clock, host};
  TempDir folder;
  sim::SimDevice* sim_device = nullptr;
  TTVKDevice record;
};

TEST_F(Session, every_operation_ends_with_one_typed_outcome) {
  struct Case {
    const char* what;
    std::function<void(sim::DeviceSwitches&)> device;
    std::function<void(Session&)> start;
    OperationKind kind;
    Status status;
    std::string text;  // "" for any
  };
  const NetConfigForm form{"127.0.1.1", "02:00:00:00:00:01", "255.0.0.0", "", "80"};
  const auto none = [](sim::DeviceSwitches&) {};
  // The device answers that command with status 1 instead of success.
  const auto status = [](std::uint8_t command) {
    return [command](sim::DeviceSwitches& s) { s.answer_status[command] = 1; };
  };
  // The device never answers that command, so the operation has to end by its own timeout.
  const auto silent = [](std::uint8_t command) {
    return [command](sim::DeviceSwitches& s) { s.no_answer.insert(command); };
  };
  const auto config = [form](Session& f) { f.session.start_network_config(form); };
  const auto reset = [](Session& f) { f.session.start_factory_reset(); };
  const auto format = [](Session& f) { f.session.start_format_eeprom(); };
  // The device keeps its MAC, so that the cases after it still reach it.
  const auto brand = [](Session& f) { f.session.start_mac_branding(f.record.mac, {13, 12, 2026}); };
  const auto read_io = [](Session& f) { f.session.start_read_io_port(3); };
  const auto enter = [](Session& f) { f.session.start_enter_firmware(); };
  const auto flash = [](Session& f) { f.session.start_firmware_update(f.file("fw.bin", image_for(49))); };
  // The store callback replaces writing to disk, and the name it returns is expected in the
  // outcome's text and file.
  const auto save = [](Session& f) {
    f.session.start_save_eeprom([](std::span<const std::uint8_t>) {
      return EepromTransfer::ImageStored{{}, "saved.epb"};
    });
  };
  const auto restore = [](Session& f) {
    f.session.start_restore_eeprom(Bytes(kEepromImageSize, 0x11), "image.epb");
  };
  using K = OperationKind;
  // The cases run one after another on the same device, so their order matters. Switches are reset
  // per case, but the device's state carries over.
  const std::vector<Case> cases = {
      {"config written", none, config, K::NetworkConfig, Status::Done, "Config Saved"},
      {"config refused", status(cmd::SaveConfig), config, K::NetworkConfig, Status::Refused, "Config not saved (Error)!"},
      {"config unanswered", silent(cmd::SaveConfig), config, K::NetworkConfig, Status::TimedOut, "Config not saved (Timeout)!"},
      {"config with a bad port", none, [form](Session& f) { auto bad = form; bad.port = "x"; f.session.start_network_config(bad); },
       K::NetworkConfig, Status::Refused, ""},
      {"reset done", none, reset, K::FactoryReset, Status::Done, "EEProm sucessfully deleted!"},
      {"reset refused", status(cmd::FactoryReset), reset, K::FactoryReset, Status::Refused, ""},
      {"format unanswered", silent(cmd::FormatEeprom), format, K::FormatEeprom, Status::TimedOut, ""},
      {"branding done", none, brand, K::MacBranding, Status::Done, "Mac Address branded!"},
      {"branding of a branded device", [](sim::DeviceSwitches& s) { s.branded = true; }, brand, K::MacBranding,
       Status::Refused, "Error - Mac Adress already branded"},
      {"IO port read", none, read_io, K::IoPort, Status::Done, ""},
      {"IO port unanswered", silent(cmd::ReadIoPort), read_io, K::IoPort, Status::TimedOut, ""},
      {"enter firmware: a broken firmware", [](sim::DeviceSwitches& s) { s.fw_checksum_bad = true; }, enter,
       K::EnterFirmware, Status::Failed, "Error - Cannot enter Firmware (checksum failed)"},
      {"firmware written", none, flash, K::FirmwareUpdate, Status::Done, ""},
      {"firmware refused at prepare", status(cmd::FirmwarePrepare), flash, K::FirmwareUpdate, Status::Refused, ""},
      {"firmware page never acknowledged", silent(cmd::PageWrite), flash, K::FirmwareUpdate, Status::TimedOut,
       "Page write TimeOut Error, quit firmware update!"},
      {"firmware of another product", none,
       [](Session& f) { f.session.start_firmware_update(f.file("other.bin", image_for(50))); }, K::FirmwareUpdate,
       Status::Refused, ""},
      {"firmware file missing", none, [](Session& f) { f.session.start_firmware_update(f.folder.file("none.bin")); },
       K::FirmwareUpdate, Status::Refused, "Error Opening File!"},
      {"EEPROM saved", none, save, K::SaveEeprom, Status::Done, "save EEPROM completed"},
      {"EEPROM read refused", status(cmd::EepromRead), save, K::SaveEeprom, Status::Refused, ""},
      {"EEPROM restored", none, restore, K::RestoreEeprom, Status::Done, "restore EEPROM completed"},
      {"EEPROM image too short", none, [](Session& f) { f.session.start_restore_eeprom(Bytes(10), "short.epb"); },
       K::RestoreEeprom, Status::Refused, ""},
      // Last: the device leaves its boot loader.
      {"enter firmware: silence is success", none, enter, K::EnterFirmware, Status::Done, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the switches are cleared; the device's other state carries over, as the per-case
    // comments need.
    sim_device->switches() = {};
    c.device(sim_device->switches());
    host.ended.clear();
    session.select(record);
    c.start(*this);
    // Advancing the clock fires every pending reply and timeout. An operation that stayed waiting
    // would show as zero outcomes, and one that ended twice would show as two.
    clock.advance(70000);  // past every timeout, the format's too
    ASSERT_EQ(host.ended.size(), 1u) << "exactly one outcome";
    EXPECT_EQ(host.ended[0].kind, c.kind);
    EXPECT_EQ(host.ended[0].outcome.status, c.status) << host.ended[0].outcome.text;
    // An empty text accepts any wording and only the status is checked.
    if (!c.text.empty()) EXPECT_EQ(host.ended[0].outcome.text, c.text);
    EXPECT_FALSE(session.busy()) << "nothing left waiting";
  }
}

TEST_F(Session, outcomes_carry_what_was_read_and_written) {
  session.select(record);
  session.start_save_eeprom([](std::span<const std::uint8_t>) { return EepromTransfer::ImageStored{{}, "a.epb"}; });
  clock.advance(3000);
  ASSERT_EQ(host.ended.size(), 1u);
  EXPECT_EQ(host.ended[0].outcome.file, "a.epb");

  host.ended.clear();
  // The device holds its ping answer for 40 ms, so the measured round trip must be at least 40 ms
  // once the latency is added.
  sim_device->switches().answer_delay_ms[cmd::Ping] = 40;
  session.start_ping();
  clock.advance(500);
  ASSERT_FALSE(host.ended.empty());
  EXPECT_TRUE(host.ended[0].outcome.ok());
  EXPECT_GE(host.ended[0].outcome.value.value_or(0), 40u) << "the round trip in ms";

  host.ended.clear();
  session.start_write_io_port(2, 0xA5);
  clock.advance(500);
  ASSERT_EQ(host.ended.size(), 1u);
  // The outcome's value is what the device reports after the write, not the value sent.
  EXPECT_EQ(host.ended[0].outcome.value, 0xA5u) << "the value the device reads back";
}

TEST_F(Session, without_a_device_nothing_is_sent_and_the_start_is_refused) {
  network.clear_sent();
  // No device was selected, so the refusal comes at once, with the clock not advanced.
  session.start_factory_reset();
  ASSERT_EQ(host.ended.size(), 1u);
  EXPECT_EQ(host.ended[0].outcome.status, Status::Refused);
  EXPECT_TRUE(network.sent().empty());
}

TEST_F(Session, a_stopped_operation_sends_nothing_more_and_says_nothing_more) {
  session.select(record);
  // A 100 ms page-write answer delay leaves the first page unanswered at 150 ms, so the stop lands
  // mid-transfer.
  sim_device->switches().answer_delay_ms[cmd::PageWrite] = 100;
  session.start_firmware_update(file("fw.bin", image_for(49)));
  clock.advance(150);  // the prepare answered, the first page out
  ASSERT_TRUE(session.transfer_running());
  session.stop();
  network.clear_sent();
  // Long past every timeout, stop() must have ended all waiting. The check is that no datagram
  // goes out, no outcome is reported and the session is not busy.
  clock.advance(30000);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_TRUE(host.ended.empty());
  EXPECT_FALSE(session.busy());
}

}  // namespace
}  // namespace tvk::test
