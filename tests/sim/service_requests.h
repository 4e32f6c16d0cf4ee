/*
 * Builds service-request datagrams by hand for the tests, and reads page acknowledgements. Each
 * builder lays out a command's payload and hands it, with the version, command code and target
 * MAC, to make_datagram. Which fields are present and their byte order depend on the protocol
 * version, and for firmware transfers on the product family. read_page_ack goes the other way,
 * taking the status and page number from a reply according to its version and length.
 */
#pragma once
// The service requests as the tool sends them, written out byte by byte,
// and the page acknowledgement as the tool reads it. Kept apart from the
// simulator's own code so each checks the other.

#include <cstdint>
#include <vector>

#include "sim/sim_device.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim::test {

// Splits a 16-bit value: 0x1234 gives high 0x12 and low 0x34.
inline std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
inline std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

struct NetConfig {
  Ipv4 ip;
  Ipv4 netmask;
  Ipv4 gateway;
  std::uint8_t link_mode;  // sent by version 4 only
  std::uint8_t flags;
  std::uint16_t http_port;  // sent by versions 3 and 4
};

// 25 bytes for version 2, 27 for version 3, 28 for version 4.
inline Bytes save_config_request(std::uint8_t version, const Mac& mac, const NetConfig& c) {
  // The payload is 12 address bytes, then link_mode for version 4, then flags, then the port for
  // version 3 and up. That is 13, 15 or 16 bytes, so make_datagram adds 12 to reach 25, 27 or 28.
  Bytes payload;
  payload.insert(payload.end(), c.ip.begin(), c.ip.end());
  payload.insert(payload.end(), c.netmask.begin(), c.netmask.end());
  payload.insert(payload.end(), c.gateway.begin(), c.gateway.end());
  if (version >= 4) payload.push_back(c.link_mode);
  payload.push_back(c.flags);
  // The port goes high byte first: 80 is sent as 0x00 0x50.
  if (version >= 3) payload.insert(payload.end(), {high(c.http_port), low(c.http_port)});
  return make_datagram(version, cmd::SaveConfig, mac, payload);
}

// Atmel products: 128-byte pages, numbers low byte first; the others 512,
// high byte first.
struct Family {
  std::uint16_t page_size;
  bool low_byte_first;
};
inline constexpr Family kAtmelFamily{128, true};
inline constexpr Family kLargePageFamily{512, false};

// Page 300 (0x012C) is written 2C 01 for the Atmel family and 01 2C for the large-page family.
inline Bytes word_in(const Family& family, std::uint16_t value) {
  return family.low_byte_first ? Bytes{low(value), high(value)} : Bytes{high(value), low(value)};
}

inline Bytes prepare_request(std::uint8_t version, const Mac& mac, const Family& family,
                             std::uint16_t page_count, std::uint8_t image_xor) {
  Bytes payload = word_in(family, page_count);
  payload.push_back(image_xor);
  return make_datagram(version, cmd::FirmwarePrepare, mac, payload);
}

inline Bytes page_request(std::uint8_t version, const Mac& mac, const Family& family,
                          std::uint16_t page, const Bytes& image) {
  Bytes payload = word_in(family, page);
  // Page 3 of a 512-byte family starts at 1536. Bytes past the end of the image are sent as 0, so
  // every page is full length.
  const std::size_t start = static_cast<std::size_t>(page) * family.page_size;
  for (std::size_t i = 0; i < family.page_size; ++i)
    payload.push_back(start + i < image.size() ? image[start + i] : 0);
  return make_datagram(version, cmd::PageWrite, mac, payload);
}

// What the tool reads from a page acknowledgement: by the reply's version
// and length.
struct PageAck {
  bool has_page_number;
  std::uint16_t page;
  std::uint8_t status;
};
// Byte 3 is the version. In version 4 the page is at bytes 11 and 12, high byte first, and the
// status is at 13. Older replies have the status at 11 and the page at 12 and 13, low byte first.
// A 13-byte ack carries no page number; lengths from 14 up to 15 report a page number of 0.
inline PageAck read_page_ack(const Bytes& ack) {
  const Received r(ack);
  const auto at = [&](std::size_t i) { return r.buffer[i]; };
  const bool v4 = at(3) >= 4;
  const std::uint8_t status = v4 ? at(13) : at(11);
  if (ack.size() == 13) return {false, 0, status};
  if (ack.size() < 15) return {true, 0, status};
  const auto page = v4 ? static_cast<std::uint16_t>(at(11) << 8 | at(12))
                       : static_cast<std::uint16_t>(at(12) | at(13) << 8);
  return {true, page, status};
}

inline Bytes eeprom_write_request(std::uint8_t version, const Mac& mac, std::uint16_t address,
                                  const Bytes& data) {
  // The count is data.size() cut to 16 bits. Address and count both go high byte first.
  const auto count = static_cast<std::uint16_t>(data.size());
  Bytes payload{high(address), low(address), high(count), low(count)};
  payload.insert(payload.end(), data.begin(), data.end());
  return make_datagram(version, cmd::EepromWrite, mac, payload);
}

inline Bytes set_mac_request(std::uint8_t version, const Mac& mac, const Mac& new_mac,
                             std::uint8_t day, std::uint8_t month, std::uint8_t year_byte) {
  // The new MAC, then day, month and year byte as given.
  Bytes payload(new_mac.begin(), new_mac.end());
  payload.insert(payload.end(), {day, month, year_byte});
  return make_datagram(version, cmd::SetMac, mac, payload);
}

inline Bytes bare_request(std::uint8_t version, std::uint8_t command, const Mac& mac) {
  return make_datagram(version, command, mac);
}

inline Bytes read_io_request(std::uint8_t version, const Mac& mac, std::uint8_t port) {
  return make_datagram(version, cmd::ReadIoPort, mac, {port});
}

inline Bytes write_io_request(std::uint8_t version, const Mac& mac, std::uint8_t port,
                              std::uint8_t value) {
  return make_datagram(version, cmd::WriteIoPort, mac, {port, value});
}

// 82 bytes: filler length 64, the sequence number, the values 1 to 64.
inline Bytes ping_request(std::uint8_t version, const Mac& mac, std::uint32_t sequence) {
  // 0x0040 is the filler length 64. The sequence follows in four bytes, high first, then the
  // values 1 to 64: 70 payload bytes plus 12 gives 82.
  Bytes payload{0x00, 0x40};
  for (int shift = 24; shift >= 0; shift -= 8)
    payload.push_back(static_cast<std::uint8_t>(sequence >> shift & 0xFF));
  for (std::uint8_t i = 1; i <= 64; ++i) payload.push_back(i);
  return make_datagram(version, cmd::Ping, mac, payload);
}

}  // namespace tvk::sim::test
