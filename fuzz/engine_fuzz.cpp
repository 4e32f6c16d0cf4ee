// Feeds arbitrary datagrams to the tool's datagram handler in every pending
// state: the real operations (search, name query, configuration write,
// firmware transfer at some page, in its pacing pause, after a resume)
// waiting for their replies, and any other code owned by a stand-in, and
// lets timers expire in between.
//
// Input layout: byte 0 what is pending, byte 1 EEPROM mode and switches,
// byte 2 milliseconds to let pass afterwards (x 8), the rest the datagram.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "app/core/conf_tool.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"

namespace {

// Owns a pending code no real operation sends yet.
struct StandIn final : tvk::Operation {
  tvk::EepromMode mode = tvk::EepromMode::Idle;
  tvk::StepOutcome on_reply(const tvk::Datagram&) override { return tvk::StepOutcome::Done; }
  tvk::EepromMode eeprom_mode() const override { return mode; }
};

// A firmware image of 64 pages for the boot-loader devices (product 49).
std::string write_firmware_file() {
  std::error_code ec;
  const auto path = std::filesystem::temp_directory_path(ec) /
                    ("tvk_engine_fuzz_" + std::to_string(::getpid()) + ".bin");
  std::string bytes(64 * 512 - 1, '\x5A');
  const char block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 1, 0};
  bytes.replace(100, sizeof block, block, sizeof block);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

struct Harness {
  StandIn stand_in;
  std::string firmware_path = write_firmware_file();
  tvk::VirtualScheduler clock{0xFFFFF000u};  // the tick counter wraps while fuzzing
  tvk::sim::VirtualNetwork network{clock, 3};
  tvk::test::ScriptedDialogs dialogs;
  std::unique_ptr<tvk::ConfTool> tool;

  Harness() {
    for (std::uint8_t i = 1; i <= 4; ++i) {
      tvk::sim::DeviceProfile p;
      p.protocol_version = static_cast<std::uint8_t>(2 + i % 3);
      p.product_id = i % 2 ? 49 : 1;
      p.bootloader_mode = i % 2;
      p.mac = {2, 0, 0, 0, 0, i};
      tvk::sim::SimDevice& device = network.add_device(tvk::sim::SimDevice(p));
      // A slow boot loader: a transfer lasts over many inputs, and each
      // input lets only a few pages through.
      device.switches().answer_delay_ms[tvk::cmd::FirmwarePrepare] = 500;
      device.switches().answer_delay_ms[tvk::cmd::PageWrite] = 500;
    }
    // The harness lives for millions of inputs: a small capture still takes
    // every datagram (and drops the oldest) without growing to its full size.
    tvk::ConfToolOptions options;
    options.capture_limits = {256, 256 * 1400};
    tool = std::make_unique<tvk::ConfTool>(network, clock, dialogs, options);
    // The firmware update goes on without the EEPROM backup it offers first.
    dialogs.every_choice = tvk::UserDialogs::Choice::No;
    tool->form_create();
    tool->form_show();
    clock.advance(1300);
  }
  ~Harness() {
    std::error_code ec;
    std::filesystem::remove(firmware_path, ec);
  }

  // A firmware transfer to a boot-loader device (MAC ending 1 or 3), let
  // run for a few milliseconds: at some page, in the pacing pause
  // (paced), or just resumed after a lost page (resumed).
  void firmware(std::uint8_t b, bool paced, bool resumed) {
    tvk::FirmwareUpdate& fw = tool->session().firmware_for_tests();
    tool->set_page_interval(paced ? 1000 : 0);
    const tvk::Mac mac{2, 0, 0, 0, 0, static_cast<std::uint8_t>(b & 1 ? 1 : 3)};
    if (auto* device = network.find_device(mac)) device->switches().short_page_ack = (b & 8) != 0;
    // A stand-in that took the page write's code: as if its timeout came.
    if (fw.transfer_running() && tool->session().engine().current_operation() != &fw) fw.on_timeout();
    if (!fw.transfer_running()) {
      const tvk::DeviceTable& table = tool->devices();
      for (int i = 0; i < table.device_count; ++i)
        if (table.records[static_cast<std::size_t>(i)].mac == mac) tool->list_click(i);
      dialogs.open_paths.push_back(firmware_path);
      tool->command(&tvk::ControlBoard::FirmwareUpdate1);
      dialogs.open_paths.clear();
    }
    clock.advance(3u + (b & 6u) * 2u);
    if (resumed) {
      network.request_faults().drop_next();
      clock.advance(2504);
    }
  }
};

}  // namespace

// The harness keeps one tool across all inputs, and an input may leave
// memory held for the next (a page on its way, a timer armed): that is
// state, not a leak. libFuzzer would take each such input for a possible
// leak and scan the whole heap, for its first thousand, before giving up
// by itself; that costs most of a short run. So per-input leak checks are
// off unless the command line turns them on again (a later flag wins).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char no_leak_checks[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), no_leak_checks);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  if (size < 3) return 0;
  tvk::RequestEngine& engine = h.tool->session().engine();
  h.stand_in.mode = static_cast<tvk::EepromMode>(data[1] % 3);
  switch (data[0] >> 4) {
    case 0:  // a search collecting replies
      if (!h.tool->searching()) h.tool->command(&tvk::ControlBoard::AllDevices1);
      break;
    case 1:  // a name query after a search: any device's EEPROM read answers it
      h.stand_in.mode = tvk::EepromMode::Idle;
      engine.begin(h.stand_in, tvk::cmd::EepromRead);
      break;
    case 2:  // a configuration write waiting for its reply
      h.tool->list_click(data[0] % 4);
      h.tool->command(&tvk::ControlBoard::SaveConfig1);
      break;
    case 3:  // a firmware transfer at some page
      h.firmware(data[0], false, false);
      break;
    case 4:  // a firmware transfer in its pacing pause
      h.firmware(data[0], true, false);
      break;
    case 5:  // a firmware transfer just resumed after a lost page
      h.firmware(data[0], false, true);
      break;
    default:  // whatever was pending stays, or a stand-in takes a code
      if (data[0] & 8) engine.begin(h.stand_in, static_cast<tvk::Command>(data[0] & 15));
      break;
  }
  engine.set_tracing((data[1] & 0x10) != 0);
  engine.set_feature_mask((data[1] & 0x20) ? 0xFFFFFFFFu : 0);
  if (data[1] & 0x40) engine.wait(static_cast<std::uint32_t>(data[2]) * 4);
  if (data[1] & 0x80) h.tool->list_click(data[2] % 4);
  h.tool->board().CheckBox_fw.checked = (data[1] & 0x08) != 0;  // the endless firmware update

  engine.handle_datagram(data + 3, static_cast<int>(size - 3));
  h.clock.advance(static_cast<std::uint64_t>(data[2]) * 8);

  // Keep memory flat across runs.
  h.tool->log().clear();
  h.dialogs.boxes.clear();
  h.dialogs.choices.clear();
  h.dialogs.opened.clear();
  h.dialogs.open_requests.clear();
  h.dialogs.sounds.clear();
  h.network.clear_sent();
  return 0;
}
