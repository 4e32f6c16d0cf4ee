#pragma once
// The whole tool without a window, on a virtual network of simulated
// devices and a virtual clock: a search runs in microseconds.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/conf_tool.h"
#include "sim/virtual_network.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scripted_dialogs.h"

namespace tvk::test {

inline sim::DeviceProfile device(std::uint8_t version, std::uint16_t product, bool boot,
                                 std::uint8_t last_mac_byte) {
  sim::DeviceProfile p;
  p.protocol_version = version;
  p.product_id = product;
  p.bootloader_mode = boot;
  p.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last_mac_byte};
  p.ip = {127, 0, 1, last_mac_byte};
  return p;
}

class ToolFixture : public ::testing::Test {
 protected:
  VirtualScheduler clock{1000};
  sim::VirtualNetwork network{clock, 7};
  ScriptedDialogs dialogs;
  TempDir folder;
  std::unique_ptr<ConfTool> tool;
  const Profile* profile = &tvk_conf_profile();  // the program under test
  bool service_mode_argument = false;           // the older program's "/QUILD"
  std::vector<Ipv4Subnet> workstation_subnets;  // none known unless a test says so

  std::string settings_path() const { return folder.file("TVK_Conf.ini"); }
  void write_settings(const std::string& text) { write_file(settings_path(), text); }

  sim::SimDevice& add(const sim::DeviceProfile& p) { return network.add_device(sim::SimDevice(p)); }

  // Creates and shows the window: the first search starts.
  void start() {
    ConfToolOptions options;
    options.settings_path = settings_path();
    options.service_mode = service_mode_argument;
    options.workstation_subnets = workstation_subnets;
    tool = std::make_unique<ConfTool>(network, clock, dialogs, options, *profile);
    tool->form_create();
    tool->form_show();
  }
  // Runs the search time out, plus the name queries that end the search.
  void finish_search() { clock.advance(tool->search_time_ms() + 200); }
  void start_and_search() {
    start();
    finish_search();
  }

  ControlBoard& board() { return tool->board(); }
  DeviceSession& session() { return tool->session(); }
  RequestEngine& engine() { return tool->session().engine(); }
  const DeviceTable& devices() { return tool->devices(); }
  const std::vector<std::string>& log() { return tool->log().lines(); }
  const std::vector<std::string>& items() { return board().ListBox1.items; }
  bool logged(const std::string& line) { return tool->log().contains(line); }
};

}  // namespace tvk::test
