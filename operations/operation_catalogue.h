#pragma once
// Every operation a device session runs, and what the tool must know of it
// before it runs it: whether it may destroy what a backup could restore (so
// the EEPROM is offered to be saved first), whether it needs the device in
// its boot loader, and whether it is a service command. The window's menus,
// the backup offer and the command line all read this one table.

#include <array>
#include <cstdint>

namespace tvk {

enum class OperationKind : std::uint8_t {
  NetworkConfig,
  FirmwareUpdate,
  SaveEeprom,
  RestoreEeprom,
  FactoryReset,
  FormatEeprom,
  MacBranding,
  EnterFirmware,
  IoPort,
  Ping,
  VerifyFirmware,
};

struct OperationInfo {
  OperationKind kind;
  const char* name;        // "firmware update", as messages name it
  bool harmful;            // the EEPROM is saved (or offered to be) before it
  bool needs_boot_loader;  // only a device in its boot loader takes it
  bool service_only;       // a service command
};

inline constexpr std::array<OperationInfo, 11> kOperationCatalogue{{
    {OperationKind::NetworkConfig, "network configuration", false, true, false},
    {OperationKind::FirmwareUpdate, "firmware update", true, true, false},
    {OperationKind::SaveEeprom, "EEPROM save", false, true, true},
    {OperationKind::RestoreEeprom, "EEPROM restore", false, true, true},
    {OperationKind::FactoryReset, "reset to factory settings", true, true, false},
    {OperationKind::FormatEeprom, "EEPROM format", true, true, true},
    {OperationKind::MacBranding, "MAC branding", false, true, true},
    {OperationKind::EnterFirmware, "enter firmware", false, true, false},
    {OperationKind::IoPort, "IO port access", false, true, true},
    {OperationKind::Ping, "ping", false, false, false},
    {OperationKind::VerifyFirmware, "firmware verification", false, true, false},
}};

constexpr const OperationInfo& operation_info(OperationKind kind) {
  return kOperationCatalogue[static_cast<std::size_t>(kind)];
}
constexpr bool is_harmful(OperationKind kind) { return operation_info(kind).harmful; }
constexpr const char* operation_kind_name(OperationKind kind) { return operation_info(kind).name; }

// The table is indexed by kind: each row stands where its kind says.
static_assert([] {
  for (std::size_t i = 0; i < kOperationCatalogue.size(); ++i)
    if (static_cast<std::size_t>(kOperationCatalogue[i].kind) != i) return false;
  return true;
}());

}  // namespace tvk
