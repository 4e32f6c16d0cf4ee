/*
 * Writes the libpcap global header, then one record per datagram. Each record wraps the payload in
 * built IPv4 and UDP headers with real checksums. Multi-byte pcap fields are little-endian and
 * header fields are big-endian. The size is worked out first, so the file is built in one
 * allocation and then written atomically.
 */
#include "app/shell/pcap_file.h"

#include <algorithm>
#include <array>

#include "app/shell/atomic_file.h"

namespace tvk {

namespace {

// pcap header fields are little-endian: 0x12345678 is written as 78 56 34 12.
void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_le16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// IPv4 and UDP fields are big-endian (network order).
void put_be16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Adds big-endian 16-bit words into a 32-bit sum; an odd last byte counts as the high byte of a
// word padded with zero, so 01 02 03 adds 0x0102 + 0x0300. Carries are folded later in
// internet_checksum.
std::uint32_t sum_words(const std::uint8_t* bytes, std::size_t length, std::uint32_t sum) {
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (length % 2 != 0) sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
  return sum;
}

void append_record(std::string& out, const PacketRecord& packet, std::uint16_t identification) {
  // Cutting the payload keeps both lengths within 16 bits: a payload of at most 65507 bytes gives
  // a UDP length of at most 65515 and a total length of at most 65535.
  const std::size_t payload_length = std::min(packet.payload.size(), kMaxUdpPayload);
  const auto udp_length = static_cast<std::uint16_t>(kUdpHeaderSize + payload_length);
  const auto total_length = static_cast<std::uint16_t>(kIpv4HeaderSize + udp_length);

  // A time before 1970 is clamped to 0. 1,500,000 us becomes 1 second and 500,000 microseconds.
  const std::int64_t time_us = std::max<std::int64_t>(packet.unix_time_us, 0);
  put_le32(out, static_cast<std::uint32_t>(time_us / 1'000'000));
  put_le32(out, static_cast<std::uint32_t>(time_us % 1'000'000));
  put_le32(out, total_length);  // captured length
  put_le32(out, total_length);  // length on the wire

  // Zero-initialized, so type of service, flags, fragment offset and the checksum field are 0 when
  // the checksum is computed.
  std::array<std::uint8_t, kIpv4HeaderSize> ip{};
  ip[0] = 0x45;  // version 4, 5 words of header
  put_be16(&ip[2], total_length);
  put_be16(&ip[4], identification);
  ip[8] = 64;  // TTL
  ip[9] = 17;  // UDP
  std::copy(packet.source.begin(), packet.source.end(), ip.begin() + 12);
  std::copy(packet.destination.begin(), packet.destination.end(), ip.begin() + 16);
  put_be16(&ip[10], internet_checksum(ip.data(), ip.size()));

  std::array<std::uint8_t, kUdpHeaderSize> udp{};
  put_be16(&udp[0], packet.source_port);
  put_be16(&udp[2], packet.destination_port);
  put_be16(&udp[4], udp_length);
  // Pseudo header: both addresses, protocol, UDP length.
  std::uint32_t sum = sum_words(ip.data() + 12, 8, 17u + udp_length);
  sum = sum_words(udp.data(), udp.size(), sum);
  std::uint16_t udp_checksum = internet_checksum(packet.payload.data(), payload_length, sum);
  if (udp_checksum == 0) udp_checksum = 0xFFFF;  // 0 would mean "no checksum"
  put_be16(&udp[6], udp_checksum);

  out.append(reinterpret_cast<const char*>(ip.data()), ip.size());
  out.append(reinterpret_cast<const char*>(udp.data()), udp.size());
  out.append(reinterpret_cast<const char*>(packet.payload.data()), payload_length);
}

}  // namespace

// Folds carries back into 16 bits, then takes the complement: a sum of 0x1FFFE folds to 0xFFFF and
// gives 0.
std::uint16_t internet_checksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t sum) {
  sum = sum_words(bytes, length, sum);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::string pcap_file_bytes(const std::deque<PacketRecord>& packets) {
  std::size_t size = kPcapGlobalHeaderSize;
  // Adds the same byte counts that append_record writes, so reserve covers the whole file.
  for (const PacketRecord& p : packets)
    size += kPcapRecordHeaderSize + kIpv4HeaderSize + kUdpHeaderSize + std::min(p.payload.size(), kMaxUdpPayload);
  std::string out;
  out.reserve(size);
  put_le32(out, kPcapMagic);
  // Major version 2, then minor version 4.
  put_le16(out, 2);  // version 2.4
  put_le16(out, 4);
  put_le32(out, 0);  // time zone: UTC
  put_le32(out, 0);  // accuracy of the timestamps
  put_le32(out, kPcapSnapLength);
  put_le32(out, kPcapLinkTypeRaw);
  // uint16_t wraps, so the 65537th record gets identification 0 again.
  std::uint16_t identification = 0;
  for (const PacketRecord& p : packets) append_record(out, p, identification++);
  return out;
}

std::string save_pcap_file(const std::string& path, const std::deque<PacketRecord>& packets) {
  return write_file_atomically(path, pcap_file_bytes(packets));
}

}  // namespace tvk
