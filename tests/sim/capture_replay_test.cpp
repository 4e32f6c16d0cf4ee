#include "sim/replay/capture_replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/command_codes.h"

namespace tvk::sim {
namespace {

// The device port this capture uses; capture_device_port is expected to find it only when a search
// request was sent to it.
constexpr std::uint16_t kDevicePortInCapture = 40001;
constexpr std::uint16_t kToolPort = 50124;
const Mac kMacA{2, 0, 0, 0, 0, 1};
const Mac kMacB{2, 0, 0, 0, 0, 2};
const Ipv4Address kTool{127, 0, 0, 1};
const Ipv4Address kDeviceA{127, 0, 1, 1};
const Ipv4Address kDeviceB{127, 0, 1, 2};

// A sealed frame: header, MAC (none for a search request), fields.
Bytes frame(std::uint8_t command, const std::optional<Mac>& mac, const Bytes& fields = {},
            std::uint8_t version = 4) {
  // Header: three letters, the version byte and the command byte. A search request carries no MAC;
  // every other frame carries its 6 MAC bytes straight after the header.
  Bytes out{'T', 'V', 'K', version, command};
  if (mac) out.insert(out.end(), mac->begin(), mac->end());
  out.insert(out.end(), fields.begin(), fields.end());
  // The checksum covers every byte before it and is appended last; a bare search frame is 5 header
  // bytes plus 1 checksum byte, 6 in all.
  out.push_back(xor_checksum(out.data(), static_cast<int>(out.size())));
  return out;
}

Bytes search() { return frame(cmd::Search, std::nullopt); }
Bytes page(const Mac& mac, std::uint8_t number) {
  // The page number is sent as two bytes, 0 then the number, followed by 512 filler bytes of 0x5A:
  // a page request is 5 + 6 + 514 + 1 = 526 bytes.
  Bytes fields{0, number};
  fields.resize(2 + 512, 0x5A);
  return frame(cmd::PageWrite, mac, fields);
}
Bytes page_ack(const Mac& mac, std::uint8_t number, std::uint8_t status = 0) {
  // The acknowledgement carries the same two page bytes and one status byte; the status defaults
  // to 0.
  return frame(cmd::PageWrite, mac, {0, number, status});
}

// The capture as the tool records it: times in milliseconds from the start.
class Capture {
 public:
  Capture& request(std::int64_t ms, const Bytes& bytes, const Ipv4Address& to = kDeviceA) {
    return add(ms, kTool, kToolPort, to, kDevicePortInCapture, bytes);
  }
  Capture& reply(std::int64_t ms, const Bytes& bytes, const Ipv4Address& from = kDeviceA) {
    return add(ms, from, kDevicePortInCapture, kTool, kToolPort, bytes);
  }
  Capture& add(std::int64_t ms, const Ipv4Address& from, std::uint16_t from_port, const Ipv4Address& to,
               std::uint16_t to_port, const Bytes& bytes) {
    CapturedDatagram d;
    // Record numbers start at 1 and follow the order of the add calls.
    d.record = datagrams.size() + 1;
    // Timestamps are microseconds, a fixed base plus ms * 1000, so ms = 250 gives the base plus
    // 250000. Every datagram is marked Sent whichever way it went, so requests and replies differ
    // only in their addresses and ports.
    d.packet = {PacketRecord::Direction::Sent, 1'700'000'000'000'000 + ms * 1000, from, from_port, to, to_port, bytes};
    datagrams.push_back(d);
    return *this;
  }
  CaptureReplay replay() const { return CaptureReplay(datagrams, kDevicePortInCapture); }
  std::vector<CapturedDatagram> datagrams;
};

// Drops each reply's delay and source, so that only the bytes are compared.
std::vector<Bytes> bytes_of(const ReplayAnswer& answer) {
  std::vector<Bytes> out;
  for (const RecordedReply& r : answer.replies) out.push_back(r.bytes);
  return out;
}

TEST(CaptureReplay, AnswersEachPageWithTheAcknowledgementOfThatPage) {
  CaptureReplay replay = Capture()
                             .request(0, page(kMacA, 0)).reply(1, page_ack(kMacA, 0))
                             .request(2, page(kMacA, 1)).reply(3, page_ack(kMacA, 1, 7))
                             .replay();
  // Page 1 is asked first: answers go by page number, not by their order in the capture. Page 2
  // and MAC B were never recorded.
  EXPECT_EQ(bytes_of(replay.answer(page(kMacA, 1))), std::vector<Bytes>{page_ack(kMacA, 1, 7)});
  EXPECT_EQ(bytes_of(replay.answer(page(kMacA, 0))), std::vector<Bytes>{page_ack(kMacA, 0)});
  const ReplayAnswer unknown = replay.answer(page(kMacA, 2));
  EXPECT_FALSE(unknown.known);
  EXPECT_TRUE(unknown.replies.empty());
  EXPECT_FALSE(replay.answer(page(kMacB, 0)).known) << "another MAC is another request";
}

// The first page 5 went unanswered and was sent again.
TEST(CaptureReplay, TheNthRequestGetsWhatFollowedTheNthThenTheLast) {
  CaptureReplay replay = Capture()
                             .request(0, page(kMacA, 5))
                             .request(1000, page(kMacA, 5)).reply(1001, page_ack(kMacA, 5))
                             .replay();
  // The first recorded page 5 got no reply, so the first answer is known but empty; recorded
  // counts both occurrences.
  const ReplayAnswer first = replay.answer(page(kMacA, 5));
  EXPECT_TRUE(first.known);
  EXPECT_EQ(first.occurrence, 1u);
  EXPECT_EQ(first.recorded, 2u);
  EXPECT_TRUE(first.replies.empty());
  const ReplayAnswer second = replay.answer(page(kMacA, 5));
  EXPECT_EQ(second.occurrence, 2u);
  EXPECT_EQ(bytes_of(second), std::vector<Bytes>{page_ack(kMacA, 5)});
  // A third request, beyond the two recorded, gets the replies of the last occurrence again.
  const ReplayAnswer third = replay.answer(page(kMacA, 5));
  EXPECT_EQ(third.occurrence, 3u);
  EXPECT_EQ(bytes_of(third), std::vector<Bytes>{page_ack(kMacA, 5)});
}

TEST(CaptureReplay, KeyFieldsOfEachCommandTellRequestsApart) {
  // EEPROM reads differ by address and count, IO reads by port and pings by sequence; each field
  // decides the match.
  const Bytes read_0_16 = frame(cmd::EepromRead, kMacA, {0, 0, 0, 16});
  const Bytes read_16_16 = frame(cmd::EepromRead, kMacA, {0, 16, 0, 16});
  const Bytes block_a = frame(cmd::EepromRead, kMacA, Bytes(16, 0xA0));
  const Bytes block_b = frame(cmd::EepromRead, kMacA, Bytes(16, 0xB0));
  const Bytes io_read_2 = frame(cmd::ReadIoPort, kMacA, {2});
  const Bytes ping_7 = frame(cmd::Ping, kMacA, {0, 64, 0, 0, 0, 7});
  CaptureReplay replay = Capture()
                             .request(0, read_0_16).reply(1, block_a)
                             .request(2, read_16_16).reply(3, block_b)
                             .request(4, io_read_2).reply(5, frame(cmd::ReadIoPort, kMacA, {0x5A}))
                             .request(6, ping_7).reply(7, frame(cmd::Ping, kMacA, {0, 64, 0, 0, 0, 7}))
                             .replay();
  EXPECT_EQ(bytes_of(replay.answer(read_16_16)), std::vector<Bytes>{block_b});
  EXPECT_EQ(bytes_of(replay.answer(read_0_16)), std::vector<Bytes>{block_a});
  EXPECT_FALSE(replay.answer(frame(cmd::EepromRead, kMacA, {0, 0, 0, 32})).known) << "another count";
  EXPECT_TRUE(replay.answer(io_read_2).known);
  EXPECT_FALSE(replay.answer(frame(cmd::ReadIoPort, kMacA, {3})).known) << "another port";
  EXPECT_TRUE(replay.answer(ping_7).known);
  EXPECT_FALSE(replay.answer(frame(cmd::Ping, kMacA, {0, 64, 0, 0, 0, 8})).known) << "another sequence";
  Bytes bad_checksum = ping_7;
  // Flipping the checksum's low bit makes the frame fail its checksum, so it matches no request.
  bad_checksum.back() ^= 1;
  EXPECT_FALSE(replay.answer(bad_checksum).known) << "a device drops a bad checksum";
}

// The tool searches with versions 2, 3 and 4; each device answers each.
TEST(CaptureReplay, AnySearchGetsTheRepliesOfTheSearchAtItsPlace) {
  // Search replies carry the MAC of the device that answered, with 30 filler bytes.
  const Bytes reply_a = frame(cmd::Search, kMacA, Bytes(30, 1));
  const Bytes reply_b = frame(cmd::Search, kMacB, Bytes(30, 2));
  CaptureReplay replay = Capture()
                             .request(0, frame(cmd::Search, std::nullopt, {}, 2), {127, 0, 0, 1})
                             .reply(1, reply_a, {127, 0, 0, 1}).reply(2, reply_b, {127, 0, 0, 1})
                             .request(10, frame(cmd::Search, std::nullopt, {}, 3), {127, 0, 0, 1})
                             .reply(11, reply_b, {127, 0, 0, 1})
                             .replay();
  // This version-4 search matches the first recorded search, which was version 2, and gets both
  // replies; the next search gets the replies of the version-3 search.
  EXPECT_EQ(bytes_of(replay.answer(search())), (std::vector<Bytes>{reply_a, reply_b}));
  EXPECT_EQ(bytes_of(replay.answer(search())), std::vector<Bytes>{reply_b});
  // Both MACs that answered a search count as devices.
  EXPECT_EQ(replay.devices().size(), 2u);
}

// A batch: both devices' pages in flight at once, the acknowledgements in
// the other order; a datagram between other ports is nobody's.
TEST(CaptureReplay, RepliesBelongToTheLastRequestOfTheirCommandAndMac) {
  // Both devices' pages leave at 0 ms; B's acknowledgement arrives first, then A's 40 s later.
  CaptureReplay replay = Capture()
                             .request(0, page(kMacA, 0))
                             .request(0, page(kMacB, 0), kDeviceB)
                             .reply(250, page_ack(kMacB, 0), kDeviceB)
                             .reply(40'000, page_ack(kMacA, 0))
                             .reply(40'001, frame(cmd::SaveConfig, kMacA, {0}))
                             .add(1, kTool, 50124, kDeviceA, 50125, page(kMacA, 0))
                             .replay();
  const ReplayAnswer a = replay.answer(page(kMacA, 0));
  ASSERT_EQ(bytes_of(a), std::vector<Bytes>{page_ack(kMacA, 0)});
  // The 40000 ms gap is clipped to kMaxReplayDelayMs.
  EXPECT_EQ(a.replies[0].delay_ms, kMaxReplayDelayMs) << "40 s late, sent at the cap";
  // The reply's source is the device address it came from in the capture.
  EXPECT_EQ(a.replies[0].source, (Ipv4{127, 0, 1, 1}));
  const ReplayAnswer b = replay.answer(page(kMacB, 0));
  ASSERT_EQ(bytes_of(b), std::vector<Bytes>{page_ack(kMacB, 0)});
  EXPECT_EQ(b.replies[0].delay_ms, 250u);
  EXPECT_EQ(b.replies[0].source, (Ipv4{127, 0, 1, 2}));

  const ReplaySummary& summary = replay.summary();
  EXPECT_EQ(summary.requests, 2u);
  EXPECT_EQ(summary.replies, 2u);
  EXPECT_EQ(summary.unmatched_replies, 1u) << "the configuration reply followed no request";
  EXPECT_EQ(summary.other_datagrams, 1u);
  EXPECT_EQ(replay.device_addresses(), (std::vector<Ipv4>{{127, 0, 1, 1}, {127, 0, 1, 2}}));
}

TEST(CaptureReplay, TheDevicePortIsWhereTheSearchRequestsWent) {
  // A capture with a search yields the port that search went to; without any search, the usual
  // kDevicePort is returned.
  EXPECT_EQ(capture_device_port(Capture().request(0, search()).reply(1, frame(cmd::Search, kMacA)).datagrams),
            kDevicePortInCapture);
  EXPECT_EQ(capture_device_port(Capture().request(0, page(kMacA, 0)).datagrams), kDevicePort)
      << "no search: the usual port";
}

}  // namespace
}  // namespace tvk::sim
