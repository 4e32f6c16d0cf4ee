#pragma once
// Command codes of the TVK protocol. The code of a request is also the code
// of the operation the request engine keeps pending while it waits.

#include <cstdint>

namespace tvk {

// The codes as an enum: a misspelled code does not compile. The enum is
// unscoped inside its namespace so that a code is also the byte on the wire
// (cmd::Search == 1) without a cast.
namespace cmd {
enum Command : std::uint8_t {
  None = 0,
  Search = 1,
  SaveConfig = 2,
  FirmwarePrepare = 3,
  PageWrite = 4,
  FactoryReset = 5,
  ReadIoPort = 6,
  WriteIoPort = 7,
  DeviceName = 8,  // sent by devices only
  Ping = 9,
  SetMac = 10,
  Unused11 = 11,
  FormatEeprom = 12,
  EepromRead = 13,  // also the name query after a search
  EepromWrite = 14,
  EnterFirmware = 15,
  // Not a command on the wire: the code kept pending while the older
  // program waits for a device's name after a search.
  NameRequestPending = 108,
};
}  // namespace cmd

using Command = cmd::Command;

inline constexpr std::uint16_t kDevicePort = 50123;
inline constexpr std::uint16_t kLocalPort = 50124;
inline constexpr const char* kLimitedBroadcast = "255.255.255.255";

inline constexpr int kSendBufferSize = 1024;
inline constexpr int kBlockSendBufferSize = 1301;  // EEPROM block transfer
inline constexpr int kReceiveBufferSize = 1301;
inline constexpr int kMaxChecksummedBytes = 1300;
inline constexpr int kTraceBufferSize = 1024;

}  // namespace tvk
