// Feeds arbitrary datagrams to the tool's datagram handler in every pending
// state: the real operations (search, name query, configuration write)
// waiting for their replies, and any other code owned by a stand-in, and
// lets timers expire in between.
//
// Input layout: byte 0 what is pending, byte 1 EEPROM mode and switches,
// byte 2 milliseconds to let pass afterwards (x 8), the rest the datagram.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/core/conf_tool.h"
#include "app/core/conf_tool_impl.h"
#include "sim/virtual_network.h"
#include "tests/support/scripted_dialogs.h"

namespace {

// Owns a pending code no real operation sends yet.
struct StandIn final : tvk::Operation {
  tvk::EepromMode mode = tvk::EepromMode::Idle;
  tvk::StepOutcome on_reply(const tvk::Datagram&) override { return tvk::StepOutcome::Done; }
  tvk::EepromMode eeprom_mode() const override { return mode; }
};

struct Harness {
  StandIn stand_in;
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
      network.add_device(tvk::sim::SimDevice(p));
    }
    tool = std::make_unique<tvk::ConfTool>(network, clock, dialogs, tvk::ConfToolOptions{});
    tool->form_create();
    tool->form_show();
    clock.advance(1300);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  if (size < 3) return 0;
  auto& impl = h.tool->impl();
  auto& engine = impl.engine;
  h.stand_in.mode = static_cast<tvk::EepromMode>(data[1] % 3);
  switch (data[0] >> 4) {
    case 0:  // a search collecting replies
      if (!impl.search.running()) h.tool->command(&tvk::ControlBoard::AllDevices1);
      break;
    case 1:  // a name query
      impl.name_query.send(data[0] % 4);
      break;
    case 2:  // a configuration write waiting for its reply
      h.tool->list_click(data[0] % 4);
      h.tool->command(&tvk::ControlBoard::SaveConfig1);
      break;
    default:  // whatever was pending stays, or a stand-in takes a code
      if (data[0] & 8) engine.begin(h.stand_in, data[0] & 15);
      break;
  }
  engine.trace_flags = (data[1] & 0x10) ? 1 : 0;
  engine.feature_mask = (data[1] & 0x20) ? 0xFFFFFFFFu : 0;
  if (data[1] & 0x40) engine.timer1().arm(static_cast<std::uint32_t>(data[2]) * 4);
  if (data[1] & 0x80) h.tool->list_click(data[2] % 4);

  engine.handle_datagram(data + 3, static_cast<int>(size - 3));
  h.clock.advance(static_cast<std::uint64_t>(data[2]) * 8);

  // Keep memory flat across runs.
  h.tool->log().clear();
  h.dialogs.boxes.clear();
  h.dialogs.opened.clear();
  h.network.clear_sent();
  return 0;
}
