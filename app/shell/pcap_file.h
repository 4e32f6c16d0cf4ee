#pragma once
// Datagrams as a capture file that Wireshark and tcpdump read: the classic
// libpcap format (version 2.4, microsecond timestamps, snapshot length
// 65535, little-endian) with link type RAW, so every record is an IPv4
// packet: a 20-byte IPv4 header (TTL 64, protocol UDP, header checksum),
// an 8-byte UDP header (checksum over the pseudo header) and the payload.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "protocol/packet_record.h"

namespace tvk {

inline constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps
inline constexpr std::uint32_t kPcapSnapLength = 65535;
inline constexpr std::uint32_t kPcapLinkTypeRaw = 101;   // raw IPv4, no link-layer header
inline constexpr std::size_t kPcapGlobalHeaderSize = 24;
inline constexpr std::size_t kPcapRecordHeaderSize = 16;
inline constexpr std::size_t kIpv4HeaderSize = 20;
inline constexpr std::size_t kUdpHeaderSize = 8;
// The largest payload an IPv4 packet can carry over UDP; longer payloads
// are cut to it (no datagram of the tool comes near it).
inline constexpr std::size_t kMaxUdpPayload = 65535 - kIpv4HeaderSize - kUdpHeaderSize;

// The whole file: the global header, then one record per packet in order.
// Record i carries the IPv4 identification i (modulo 65536); a time before
// 1970 is written as 0.
std::string pcap_file_bytes(const std::deque<PacketRecord>& packets);

// Writes that file atomically (see atomic_file.h). Returns an empty text on
// success, else the system's error text.
std::string save_pcap_file(const std::string& path, const std::deque<PacketRecord>& packets);

// The Internet checksum (RFC 1071) of bytes, starting from a partial sum.
std::uint16_t internet_checksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t sum = 0);

}  // namespace tvk
