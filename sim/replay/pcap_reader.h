#pragma once
// Reads the UDP datagrams of a classic pcap capture: the files the tool
// saves (link type RAW, IPv4 and UDP) and those tcpdump or Wireshark save
// as pcap with raw IPv4, Ethernet or Linux cooked headers. A capture from
// a site is untrusted input: anything the reader cannot read is refused
// with a message that names the record, and no length from the file is
// allocated before the bytes behind it are known to be there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/packet_record.h"

namespace tvk::sim {

// The largest record a capture may hold (Wireshark's own limit for
// ordinary link types) and the largest file read.
inline constexpr std::uint32_t kMaxPcapRecordLength = 262144;
inline constexpr std::uintmax_t kMaxPcapFileSize = 256u * 1024 * 1024;

struct CapturedDatagram {
  std::size_t record = 0;  // 1 for the first record, as Wireshark numbers frames
  // Both ends and the payload; the direction is not in the file (Sent).
  PacketRecord packet;
};

struct PcapReadResult {
  std::vector<CapturedDatagram> datagrams;
  std::string error;  // empty when the whole capture was read
  bool ok() const { return error.empty(); }
};

// Every record must be an unfragmented IPv4 packet carrying UDP.
PcapReadResult read_pcap(std::span<const std::uint8_t> file);

// read_pcap() of a file; a file that cannot be opened, or larger than
// kMaxPcapFileSize, is refused too.
PcapReadResult read_pcap_file(const std::string& path);

}  // namespace tvk::sim
