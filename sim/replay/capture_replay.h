#pragma once
// A capture of the tool's traffic as a device that answers the same: every
// request the capture holds gets the replies that followed it there.
//
// A request is known by its command, the MAC it is sent to and its own key
// fields as sent: the page number of a page write, the address and count of
// an EEPROM read or write, the port of an IO read or write, the sequence
// number of a ping; a search is any search. A reply belongs to the last
// request before it with its command and MAC (a search reply to the last
// search). When the same request was sent several times, the nth time it
// is asked gets what followed the nth, and every later time what followed
// the last; a request the capture does not hold gets nothing, as from a
// device that is not there.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "protocol/frame.h"
#include "sim/device_state.h"
#include "sim/replay/pcap_reader.h"
#include "sim/text_fields.h"

namespace tvk::sim {

// A reply is sent as long after its request as it came in the capture, but
// never later than this.
inline constexpr std::uint32_t kMaxReplayDelayMs = 30'000;

struct RequestKey {
  std::uint8_t command = 0;
  Mac mac{};                             // all 0 for a search
  std::array<std::uint8_t, 4> fields{};  // the key fields as sent, 0 beyond them
  auto operator<=>(const RequestKey&) const = default;
};

// The key of a request; nothing for a datagram a device drops (not a frame
// of version 2 to 4 with a good checksum, or too short to carry a MAC).
std::optional<RequestKey> request_key(std::span<const std::uint8_t> request);

struct RecordedReply {
  Bytes bytes;
  Ipv4 source{};              // the device's address as recorded
  std::uint32_t delay_ms = 0;  // after its request, as recorded
};

struct ReplayAnswer {
  bool known = false;          // the capture holds this request
  std::size_t occurrence = 0;  // 1 the first time it is asked
  std::size_t recorded = 0;    // how often the capture holds it
  std::vector<RecordedReply> replies;
};

struct ReplaySummary {
  std::size_t requests = 0;         // to the device port, a frame a device takes
  std::size_t replies = 0;          // from the device port, after a request of theirs
  std::size_t unmatched_replies = 0;  // from the device port, after no request of theirs
  std::size_t other_datagrams = 0;  // neither, or a request a device drops
};

// A device that answered in the capture, with the addresses its replies
// came from, in the order they first did.
struct RecordedDevice {
  Mac mac{};
  std::vector<Ipv4> addresses;
};

class CaptureReplay {
 public:
  // Requests are the datagrams to device_port, replies those from it.
  CaptureReplay(const std::vector<CapturedDatagram>& datagrams, std::uint16_t device_port);

  // What follows this request; counts it, so the next identical request
  // gets what followed its next occurrence.
  ReplayAnswer answer(std::span<const std::uint8_t> request);

  const ReplaySummary& summary() const { return summary_; }
  // Where requests went and replies came from, 0.0.0.0 and
  // 255.255.255.255 left out; in ascending order.
  std::vector<Ipv4> device_addresses() const;
  // The devices that replied, by MAC, in the order they first replied.
  const std::vector<RecordedDevice>& devices() const { return devices_; }

 private:
  struct Occurrences {
    std::vector<std::vector<RecordedReply>> replies;  // one list per time it was sent
    std::vector<std::int64_t> sent_us;
    std::size_t asked = 0;
  };
  using Slot = std::pair<Occurrences*, std::size_t>;

  void add_request(const RequestKey& key, const CapturedDatagram& datagram);
  void add_reply(const CapturedDatagram& datagram);
  void note_device(const Mac& mac, const Ipv4& address);

  std::map<RequestKey, Occurrences> requests_;
  // The last request sent with a command to a MAC (search: MAC all 0).
  std::map<std::pair<std::uint8_t, Mac>, Slot> last_request_;
  std::vector<Ipv4> addresses_;
  std::vector<RecordedDevice> devices_;
  ReplaySummary summary_;
};

// The device port of a capture: where its search requests went when they
// all went to one port, else the usual device port.
std::uint16_t capture_device_port(const std::vector<CapturedDatagram>& datagrams);

}  // namespace tvk::sim
