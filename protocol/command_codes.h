#pragma once
// Command codes of the TVK protocol. The code of a request is also the code
// of the operation the request engine keeps pending while it waits.

#include <cstdint>

namespace tvk {

namespace cmd {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t Search = 1;
inline constexpr std::uint8_t SaveConfig = 2;
inline constexpr std::uint8_t FirmwarePrepare = 3;
inline constexpr std::uint8_t PageWrite = 4;
inline constexpr std::uint8_t FactoryReset = 5;
inline constexpr std::uint8_t ReadIoPort = 6;
inline constexpr std::uint8_t WriteIoPort = 7;
inline constexpr std::uint8_t DeviceName = 8;  // sent by devices only
inline constexpr std::uint8_t Ping = 9;
inline constexpr std::uint8_t SetMac = 10;
inline constexpr std::uint8_t Unused11 = 11;
inline constexpr std::uint8_t FormatEeprom = 12;
inline constexpr std::uint8_t EepromRead = 13;  // also the name query after a search
inline constexpr std::uint8_t EepromWrite = 14;
inline constexpr std::uint8_t EnterFirmware = 15;
}  // namespace cmd

inline constexpr std::uint16_t kDevicePort = 50123;
inline constexpr std::uint16_t kLocalPort = 50124;
inline constexpr const char* kLimitedBroadcast = "255.255.255.255";

inline constexpr int kSendBufferSize = 1024;
inline constexpr int kBlockSendBufferSize = 1301;  // EEPROM block transfer
inline constexpr int kReceiveBufferSize = 1301;
inline constexpr int kMaxChecksummedBytes = 1300;
inline constexpr int kTraceBufferSize = 1024;

}  // namespace tvk
