/*
 * Turns a classic pcap file into UDP datagrams with their addresses, ports, payloads and
 * microsecond timestamps. read_global_header fixes the byte order, the timestamp unit, the
 * snapshot length and the link type. read_pcap then walks the records: it bounds-checks each
 * record header and length against the bytes left, strips the link layer, and parses IPv4 and UDP.
 * The first failing record stops the walk, with an error naming that record, and every datagram
 * already read is dropped. read_pcap_file checks the file size before it allocates and reads the
 * file.
 */
#include "sim/replay/pcap_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tvk::sim {

namespace {

constexpr std::size_t kGlobalHeaderSize = 24;
constexpr std::size_t kRecordHeaderSize = 16;
constexpr std::size_t kMinIpv4HeaderSize = 20;
constexpr std::size_t kUdpHeaderSize = 8;
constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;

constexpr std::uint32_t kMagicMicroseconds = 0xA1B2C3D4;
constexpr std::uint32_t kMagicNanoseconds = 0xA1B23C4D;
constexpr std::uint32_t kPcapNgMagic = 0x0A0D0D0A;

// The link types read, as pcap files number them.
enum LinkType : std::uint32_t {
  kLinkNull = 0,        // BSD loopback: 4-byte address family
  kLinkEthernet = 1,    // Ethernet II, one VLAN tag at most
  kLinkRaw = 101,       // IPv4 (or IPv6) without a link-layer header
  kLinkLinuxSll = 113,  // Linux cooked capture, 16 bytes
  kLinkIpv4 = 228,      // IPv4 without a link-layer header
  kLinkLinuxSll2 = 276, // Linux cooked capture version 2, 20 bytes
};

// Reads a big-endian 16-bit value, as the network headers store it.
std::uint16_t be16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

std::uint32_t le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Reverses the byte order. Example: 0xA1B2C3D4 becomes 0xD4C3B2A1.
std::uint32_t byte_swapped(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The fields of the file, in the byte order its magic number tells.
struct FileFormat {
  bool big_endian = false;
  bool nanoseconds = false;
  std::uint32_t snap_length = 0;
  std::uint32_t link_type = 0;

  // Every 32-bit header field is read little-endian and then swapped when the file is big-endian.
  std::uint32_t u32(const std::uint8_t* at) const {
    const std::uint32_t v = le32(at);
    return big_endian ? byte_swapped(v) : v;
  }
};

std::string record_error(std::size_t record, const std::string& text) {
  return "record " + std::to_string(record) + ": " + text;
}

bool read_global_header(std::span<const std::uint8_t> file, FileFormat& format, std::string& error) {
  if (file.size() < 4) {
    error = "not a pcap capture: only " + std::to_string(file.size()) + " bytes";
    return false;
  }
  // The magic is read little-endian first. A file written big-endian therefore shows it
  // byte-swapped, and that tells the order.
  const std::uint32_t magic = le32(file.data());
  if (magic == kPcapNgMagic) {
    error = "a pcapng capture, which is not read: save it as pcap (Wireshark: File > Save As, "
            "\"Wireshark/tcpdump - pcap\")";
    return false;
  }
  if (magic == kMagicMicroseconds || magic == kMagicNanoseconds) {
    format.big_endian = false;
  } else if (magic == byte_swapped(kMagicMicroseconds) || magic == byte_swapped(kMagicNanoseconds)) {
    format.big_endian = true;
  } else {
    error = "not a pcap capture: unknown magic number";
    return false;
  }
  // Rereading the magic through u32 undoes any swap, so the nanosecond test works for either byte
  // order.
  format.nanoseconds = format.u32(file.data()) == kMagicNanoseconds;
  if (file.size() < kGlobalHeaderSize) {
    error = "pcap file header cut short: " + std::to_string(file.size()) + " of " +
            std::to_string(kGlobalHeaderSize) + " bytes";
    return false;
  }
  // The major version, a 16-bit field in the file's byte order.
  const auto major_version = format.big_endian ? be16(file.data() + 4)
                                               : static_cast<std::uint16_t>(file[4] | file[5] << 8);
  // Only the major version is checked; any minor version passes.
  if (major_version != 2) {
    error = "pcap format version " + std::to_string(major_version) + " is not read (only 2.x)";
    return false;
  }
  format.snap_length = format.u32(file.data() + 16);
  // Example: a stored link type of 0x10000001 is masked to 1, Ethernet.
  format.link_type = format.u32(file.data() + 20) & 0xFFFF;  // the upper bits tell about FCS
  switch (format.link_type) {
    case kLinkNull:
    case kLinkEthernet:
    case kLinkRaw:
    case kLinkLinuxSll:
    case kLinkIpv4:
    case kLinkLinuxSll2:
      return true;
    default:
      error = "link type " + std::to_string(format.link_type) +
              " is not read (raw IPv4, Ethernet, Linux cooked and BSD loopback captures are)";
      return false;
  }
}

// Finds the IPv4 packet behind the link-layer header; false with an error
// for a record that does not carry IPv4.
bool strip_link_layer(std::uint32_t link_type, std::span<const std::uint8_t>& packet,
                      std::string& error) {
  // Sets the error and fails when fewer than the given number of bytes were captured.
  auto need = [&](std::size_t bytes) {
    if (packet.size() >= bytes) return true;
    error = "link-layer header cut short (" + std::to_string(packet.size()) + " bytes)";
    return false;
  };
  // Any EtherType other than IPv4 is refused. On success the link-layer header of the given size
  // is dropped from packet.
  auto expect_ipv4 = [&](std::uint16_t ether_type, std::size_t header) {
    if (ether_type != kEtherTypeIpv4) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%04X", ether_type);
      error = std::string("not IPv4 (EtherType ") + text + ")";
      return false;
    }
    packet = packet.subspan(header);
    return true;
  };
  switch (link_type) {
    case kLinkNull: {
      if (!need(4)) return false;
      // The family is stored in the byte order of the capturing host, so 2 is accepted either way.
      // The message prints the smaller of the two readings.
      const std::uint32_t family = le32(packet.data());
      if (family != 2 && byte_swapped(family) != 2) {
        error = "not IPv4 (address family " + std::to_string(std::min(family, byte_swapped(family))) + ")";
        return false;
      }
      packet = packet.subspan(4);
      return true;
    }
    case kLinkEthernet: {
      if (!need(14)) return false;
      // With one 802.1Q tag, the real EtherType moves from offset 12 to offset 16 and the header
      // grows from 14 to 18 bytes.
      if (be16(packet.data() + 12) == kEtherTypeVlan) {
        if (!need(18)) return false;
        return expect_ipv4(be16(packet.data() + 16), 18);
      }
      return expect_ipv4(be16(packet.data() + 12), 14);
    }
    case kLinkLinuxSll:
      return need(16) && expect_ipv4(be16(packet.data() + 14), 16);
    case kLinkLinuxSll2:
      // Version 2 of the cooked header carries the protocol in its first two bytes.
      return need(20) && expect_ipv4(be16(packet.data()), 20);
    // Raw and IPv4 link types pass the packet unchanged. An IPv6 packet under the raw type is then
    // refused by the IP version check.
    default:  // raw IPv4
      return true;
  }
}

// The UDP datagram in an IPv4 packet; the captured bytes may run on past
// the packet (Ethernet padding).
bool read_ipv4_udp(std::span<const std::uint8_t> ip, PacketRecord& packet, std::string& error) {
  if (ip.empty()) {
    error = "no IPv4 header";
    return false;
  }
  if (ip[0] >> 4 != 4) {
    error = "not IPv4 (IP version " + std::to_string(ip[0] >> 4) + ")";
    return false;
  }
  // The header length is counted in 32-bit words. Example: a first byte of 0x45 gives 5 × 4 = 20
  // bytes.
  const std::size_t header = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
  if (header < kMinIpv4HeaderSize) {
    error = "IPv4 header length " + std::to_string(header) + " is below 20";
    return false;
  }
  if (ip.size() < header) {
    error = "IPv4 header cut short: " + std::to_string(ip.size()) + " of " + std::to_string(header) + " bytes";
    return false;
  }
  const std::size_t total = be16(ip.data() + 2);
  // For UDP this guarantees that total - header is at least 8, so the subtraction in the UDP
  // length check cannot wrap.
  if (total < header + kUdpHeaderSize && ip[9] == kProtocolUdp) {
    error = "IPv4 total length " + std::to_string(total) + " leaves no room for the UDP header";
    return false;
  }
  // Bytes captured beyond total are Ethernet padding and are ignored, because the UDP length is
  // checked against total rather than against ip.size().
  if (total > ip.size()) {
    error = "IPv4 packet of " + std::to_string(total) + " bytes, only " + std::to_string(ip.size()) +
            " captured";
    return false;
  }
  // The mask covers the more-fragments flag and the fragment offset but not don't-fragment, so
  // only an unfragmented packet passes.
  if ((be16(ip.data() + 6) & 0x3FFF) != 0) {
    error = "a fragment of an IPv4 packet, which is not reassembled";
    return false;
  }
  if (ip[9] != kProtocolUdp) {
    error = "IPv4 protocol " + std::to_string(ip[9]) + ", not UDP";
    return false;
  }
  const std::uint8_t* udp = ip.data() + header;
  const std::size_t udp_length = be16(udp + 4);
  // The UDP length must cover its own 8-byte header and fit the IP payload. Since total is at most
  // ip.size(), the payload copy stays within the captured bytes.
  if (udp_length < kUdpHeaderSize || udp_length > total - header) {
    error = "UDP length " + std::to_string(udp_length) + " does not fit the IPv4 packet of " +
            std::to_string(total) + " bytes";
    return false;
  }
  std::copy_n(ip.data() + 12, 4, packet.source.begin());
  std::copy_n(ip.data() + 16, 4, packet.destination.begin());
  packet.source_port = be16(udp);
  packet.destination_port = be16(udp + 2);
  packet.payload.assign(udp + kUdpHeaderSize, udp + udp_length);
  return true;
}

}  // namespace

PcapReadResult read_pcap(std::span<const std::uint8_t> file) {
  PcapReadResult result;
  FileFormat format;
  if (!read_global_header(file, format, result.error)) return result;
  // A snapshot length of 0 means no limit, so kMaxPcapRecordLength applies. Example: a snapshot
  // length of 65535 gives 65535, and one of 1,000,000 gives 262144.
  const std::uint32_t limit = format.snap_length == 0
                                  ? kMaxPcapRecordLength
                                  : std::min(format.snap_length, kMaxPcapRecordLength);
  std::size_t offset = kGlobalHeaderSize;
  // Records are numbered from 1, and the loop ends exactly at the end of the file. Any bytes left
  // over must form a whole record.
  for (std::size_t record = 1; offset < file.size(); ++record) {
    const std::size_t left = file.size() - offset;
    if (left < kRecordHeaderSize) {
      result.error = record_error(record, "record header cut short: " + std::to_string(left) + " of " +
                                              std::to_string(kRecordHeaderSize) + " bytes");
      break;
    }
    const std::uint8_t* header = file.data() + offset;
    const std::uint32_t seconds = format.u32(header);
    const std::uint32_t fraction = format.u32(header + 4);
    // The original length at offset 12 is not read; only the captured bytes are parsed.
    const std::uint32_t captured = format.u32(header + 8);
    if (captured > limit) {
      result.error = record_error(record, "captured length " + std::to_string(captured) +
                                              " is beyond the snapshot length " + std::to_string(limit));
      break;
    }
    // left is at least 16 here, so left - kRecordHeaderSize cannot wrap.
    if (captured > left - kRecordHeaderSize) {
      result.error = record_error(record, "truncated: " + std::to_string(captured) + " bytes announced, " +
                                              std::to_string(left - kRecordHeaderSize) + " in the file");
      break;
    }
    std::span<const std::uint8_t> packet = file.subspan(offset + kRecordHeaderSize, captured);
    // The offset moves past the record before parsing, and any parse failure breaks the loop.
    offset += kRecordHeaderSize + captured;

    CapturedDatagram datagram;
    datagram.record = record;
    std::string error;
    if (!strip_link_layer(format.link_type, packet, error) ||
        !read_ipv4_udp(packet, datagram.packet, error)) {
      result.error = record_error(record, error);
      break;
    }
    // Example: 10 seconds and a fraction of 1,500,000 ns give 1,500 µs, so the timestamp is
    // 10,001,500 µs.
    const std::int64_t sub_us = format.nanoseconds ? fraction / 1000 : fraction;
    datagram.packet.unix_time_us = static_cast<std::int64_t>(seconds) * 1'000'000 + sub_us;
    result.datagrams.push_back(std::move(datagram));
  }
  // A capture that fails part-way yields no datagrams at all, only the error.
  if (!result.ok()) result.datagrams.clear();
  return result;
}

PcapReadResult read_pcap_file(const std::string& path) {
  PcapReadResult result;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    result.error = "cannot read " + path + ": " + ec.message();
    return result;
  }
  // The size limit is checked before the buffer of that size is allocated.
  if (size > kMaxPcapFileSize) {
    result.error = path + " is " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(kMaxPcapFileSize) + " a replay reads";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    result.error = "cannot read " + path;
    return result;
  }
  return read_pcap(bytes);
}

}  // namespace tvk::sim
