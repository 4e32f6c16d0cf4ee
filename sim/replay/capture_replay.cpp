/*
 * Indexes the requests and replies of a capture so that a replay can answer live requests the way
 * the capture did. The constructor sorts each datagram by port. Datagrams to the device port that
 * yield a key go through add_request, which opens an empty reply list for that occurrence and
 * marks it as the latest for its command and MAC. Datagrams from the device port go through
 * add_reply, which appends to the latest occurrence's list. answer() looks a live request up by
 * the same key and hands out the occurrence lists in turn. The last_request_ slots point into
 * requests_ values, and std::map keeps those at fixed addresses while more keys are inserted.
 */
#include "sim/replay/capture_replay.h"

#include <algorithm>
#include <set>

#include "protocol/command_codes.h"
#include "sim/sim_device.h"

namespace tvk::sim {

namespace {

// The MAC takes bytes 5 to 10, right after the command at byte 4.
constexpr std::size_t kMacOffset = 5;
constexpr std::size_t kFrameWithMacLength = 12;  // header, MAC, checksum
// Only a search of exactly this many bytes counts when capture_device_port looks for the device
// port.
constexpr std::size_t kSearchRequestLength = 6;

// Where a command's key fields start in its request, and how many bytes.
struct KeyFields {
  std::size_t offset = 0;
  std::size_t count = 0;
};

// Offsets count from the start of the request. A command not listed gets a count of 0, so it is
// keyed by command and MAC alone. No count exceeds the 4 bytes of RequestKey::fields.
KeyFields key_fields(std::uint8_t command) {
  switch (command) {
    case cmd::PageWrite:
      return {11, 2};  // page number, in the family's byte order
    case cmd::EepromRead:
    case cmd::EepromWrite:
      return {11, 4};  // address and count
    case cmd::ReadIoPort:
    case cmd::WriteIoPort:
      return {11, 1};  // port
    case cmd::Ping:
      return {13, 4};  // sequence number
    default:
      return {};
  }
}

Ipv4 to_ipv4(const Ipv4Address& address) { return {address[0], address[1], address[2], address[3]}; }

// 11 bytes is the least that holds the MAC at offset 5.
std::optional<Mac> reply_mac(const Bytes& reply) {
  if (reply.size() < kMacOffset + 6) return std::nullopt;
  return frame_mac(reply);
}

// Requiring more than 4 bytes lets add_reply read the command at byte 4 without a further check.
bool is_tvk(const Bytes& datagram) {
  return datagram.size() > 4 && datagram[0] == 'T' && datagram[1] == 'V' && datagram[2] == 'K';
}

}  // namespace

std::optional<RequestKey> request_key(std::span<const std::uint8_t> request) {
  if (!is_valid_frame(request)) return std::nullopt;
  RequestKey key;
  key.command = request[4];
  // A search keeps an all-zero MAC and fields, so every valid search has the same key and matches
  // every recorded search.
  if (key.command == cmd::Search) return key;
  if (request.size() < kFrameWithMacLength) return std::nullopt;
  std::copy_n(request.begin() + kMacOffset, key.mac.size(), key.mac.begin());
  const KeyFields fields = key_fields(key.command);
  // Bytes past the end of the request read as 0. Example: a 13-byte EepromRead keys on bytes 11
  // and 12, followed by 0, 0.
  for (std::size_t i = 0; i < fields.count; ++i) {
    const std::size_t at = fields.offset + i;
    key.fields[i] = at < request.size() ? request[at] : 0;
  }
  return key;
}

CaptureReplay::CaptureReplay(const std::vector<CapturedDatagram>& datagrams, std::uint16_t device_port) {
  for (const CapturedDatagram& datagram : datagrams) {
    const PacketRecord& packet = datagram.packet;
    if (packet.destination_port == device_port) {
      if (const auto key = request_key(packet.payload)) {
        add_request(*key, datagram);
        // A datagram to the device port with no key falls through to other_datagrams.
        continue;
      }
    } else if (packet.source_port == device_port) {
      // Every datagram from the device port counts either as a reply or as unmatched, never as
      // other.
      add_reply(datagram);
      continue;
    }
    ++summary_.other_datagrams;
  }
  // Sorting and removing duplicates gives device_addresses its ascending, duplicate-free order.
  std::sort(addresses_.begin(), addresses_.end());
  addresses_.erase(std::unique(addresses_.begin(), addresses_.end()), addresses_.end());
}

void CaptureReplay::add_request(const RequestKey& key, const CapturedDatagram& datagram) {
  ++summary_.requests;
  // operator[] creates the entry the first time a key is seen.
  Occurrences& occurrences = requests_[key];
  // The empty list is opened even if no reply follows. This makes replies.size() count how often
  // the request was sent, and a send that got no reply is replayed as no reply.
  occurrences.replies.emplace_back();
  occurrences.sent_us.push_back(datagram.packet.unix_time_us);
  // This replaces any earlier slot for the same command and MAC, so later replies attach to this
  // send and not to an earlier one.
  last_request_[{key.command, key.mac}] = {&occurrences, occurrences.replies.size() - 1};
  addresses_.push_back(to_ipv4(datagram.packet.destination));
}

void CaptureReplay::add_reply(const CapturedDatagram& datagram) {
  const Bytes& bytes = datagram.packet.payload;
  std::optional<Slot> slot;
  if (is_tvk(bytes)) {
    const std::uint8_t command = bytes[4];
    const std::optional<Mac> mac = reply_mac(bytes);
    // A search reply is looked up under an all-zero MAC, the same MAC that add_request keyed
    // searches under. A non-search reply too short for a MAC also uses all zeros.
    const Mac request_mac = command == cmd::Search || !mac ? Mac{} : *mac;
    if (const auto last = last_request_.find({command, request_mac}); last != last_request_.end())
      slot = last->second;
  }
  if (!slot) {
    ++summary_.unmatched_replies;
    return;
  }
  // A reply with no MAC is still stored but adds no device.
  if (const auto mac = reply_mac(bytes)) note_device(*mac, to_ipv4(datagram.packet.source));
  ++summary_.replies;
  auto& [occurrences, index] = *slot;
  // Example: a request at 1,000,000 µs and a reply at 1,002,500 µs give 2,500 µs, which is 2 ms. A
  // reply stamped before its request clamps to 0, and one 45 s later clamps to 30,000 ms.
  const std::int64_t after_us = datagram.packet.unix_time_us - occurrences->sent_us[index];
  const std::int64_t delay_ms = std::clamp<std::int64_t>(after_us / 1000, 0, kMaxReplayDelayMs);
  occurrences->replies[index].push_back(
      {bytes, to_ipv4(datagram.packet.source), static_cast<std::uint32_t>(delay_ms)});
  addresses_.push_back(to_ipv4(datagram.packet.source));
}

// Devices and each device's addresses stay in the order they were first seen, found by linear
// search.
void CaptureReplay::note_device(const Mac& mac, const Ipv4& address) {
  const auto known = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const RecordedDevice& d) { return d.mac == mac; });
  if (known == devices_.end()) {
    devices_.push_back({mac, {address}});
  } else if (std::find(known->addresses.begin(), known->addresses.end(), address) ==
             known->addresses.end()) {
    known->addresses.push_back(address);
  }
}

// Example: a request recorded twice that is asked three times gets the lists at indexes 0, 1 and
// then 1 again. recorded is at least 1 here, because add_request creates every entry together with
// a list, so the index never underflows.
ReplayAnswer CaptureReplay::answer(std::span<const std::uint8_t> request) {
  ReplayAnswer answer;
  const auto key = request_key(request);
  if (!key) return answer;
  const auto found = requests_.find(*key);
  if (found == requests_.end()) return answer;
  Occurrences& occurrences = found->second;
  answer.known = true;
  answer.recorded = occurrences.replies.size();
  answer.occurrence = ++occurrences.asked;
  answer.replies = occurrences.replies[std::min(occurrences.asked, answer.recorded) - 1];
  return answer;
}

std::vector<Ipv4> CaptureReplay::device_addresses() const {
  std::vector<Ipv4> addresses;
  for (const Ipv4& address : addresses_)
    if (!is_unspecified(address) && address != Ipv4{255, 255, 255, 255}) addresses.push_back(address);
  return addresses;
}

// Example: searches sent to ports 5000 and 5001 give two ports, so the default kDevicePort is
// returned. A capture with no search also falls back to kDevicePort.
std::uint16_t capture_device_port(const std::vector<CapturedDatagram>& datagrams) {
  std::set<std::uint16_t> ports;
  for (const CapturedDatagram& datagram : datagrams) {
    const Bytes& payload = datagram.packet.payload;
    if (payload.size() == kSearchRequestLength && is_valid_frame(payload) && payload[4] == cmd::Search)
      ports.insert(datagram.packet.destination_port);
  }
  return ports.size() == 1 ? *ports.begin() : kDevicePort;
}

}  // namespace tvk::sim
