#include "app/model/command_availability.h"

#include <initializer_list>

namespace tvk {

namespace {

using Names = std::initializer_list<const char*>;

void set_enabled(ControlBoard& board, Names names, bool on) {
  for (const char* n : names) board[n].enabled = on;
}

void set_visible(ControlBoard& board, Names names, bool on) {
  for (const char* n : names) board[n].visible = on;
}

// The items the menu refresh keeps disabled while an operation or a
// firmware transfer is under way.
constexpr Names kBusyItems = {"SaveConfig1", "SaveConfig2",  "FirmwareUpdate1", "FirmwareUpdate2",
                              "FormatEEProm1", "FormarEEProm1", "ReadEEProm1",    "WriteEEProm1",
                              "DeleteEEProm2", "ReadWriteIOPort1"};
// The main-menu items a running firmware transfer alone decides.
constexpr Names kTransferItems = {"Search1", "SaveConfig1", "FirmwareUpdate1", "DeleteEEProm2",
                                  "ReadWriteIOPort1"};

}  // namespace

void apply_service_mode_visibility(ControlBoard& board, bool service_mode) {
  set_visible(board,
              {"ReadWriteIOPort1", "P341", "ReloadFirmware1", "CheckBox_fw", "CheckBox_ping",
               "MACAddress1", "FormarEEProm1", "ReadEEProm1", "WriteEEProm1"},
              service_mode);
  board["ReloadFirmware1"].enabled = service_mode;
  board.touch();
}

void refresh_after_datagram(ControlBoard& board, bool transfer_running, bool busy, bool service_mode) {
  set_enabled(board, kBusyItems, !transfer_running && !busy);
  board["ReloadFirmware1"].enabled = !transfer_running && !busy && service_mode;
  set_enabled(board, kTransferItems, !transfer_running);
  board.touch();
}

void refresh_after_expiry(ControlBoard& board, bool transfer_running) {
  set_enabled(board, kTransferItems, !transfer_running);
  board.touch();
}

void disable_for_search(ControlBoard& board) {
  set_enabled(board, {"SaveConfig1", "FirmwareUpdate1", "ReadWriteIOPort1", "DeleteEEProm2"}, false);
  board.touch();
}

void apply_device_availability(ControlBoard& board, bool bootloader_mode, bool service_mode) {
  set_enabled(board, kBusyItems, bootloader_mode);
  set_visible(board, {"MACAddress1", "FormarEEProm1", "ReadEEProm1", "WriteEEProm1"}, service_mode);
  board["MACAddress1"].enabled = bootloader_mode && service_mode;
  board.touch();
}

void enable_search_commands(ControlBoard& board, bool on) {
  set_enabled(board, {"AllDevices1", "BootLoaderModeDevices1"}, on);
  board.touch();
}

}  // namespace tvk
