/*
 * These tests drive SimDevice, a simulated device built from a DeviceProfile. Each test feeds
 * request datagrams to handle(), which returns a list of replies; an empty list means the device
 * stays silent. Search replies are checked two ways for protocol versions 2 to 4: byte by byte
 * against hand-written layouts, and through the tool's own decoder. Further tests cover EEPROM
 * reads and their range errors, the name stored in EEPROM, the name datagram, and command handlers
 * that can be plugged in or removed.
 */
#include "sim/sim_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

using test::decode;
using test::eeprom_read_request;
using test::make_datagram;
using test::search_request;

// The reply bytes before the checksum, written out field by field.
struct SearchReplyCase {
  // PrintTo prints this label in failure messages, because parameter names can only be case
  // indices.
  const char* label;
  DeviceProfile profile;
  // The test appends the checksum itself, so each table row lists only the fields.
  Bytes expected_without_checksum;
  // The line the tool's device list shows for the decoded record.
  std::string list_text;
  // The v2 layouts carry no port bytes, so the decoder yields 65535 there whatever the profile's
  // http_port is.
  std::int32_t http_port;  // as the tool decodes it
};

// Fixes the MAC, IP, netmask and gateway so that bytes 5 to 10 and the twelve address bytes are
// the same in every case.
DeviceProfile profile(std::uint8_t version, std::uint16_t product, bool boot, std::uint8_t bl_major,
                      std::uint8_t bl_minor, std::uint8_t fw_major, std::uint8_t fw_minor) {
  DeviceProfile p;
  p.protocol_version = version;
  p.product_id = product;
  p.bootloader_mode = boot;
  p.bl_major = bl_major;
  p.bl_minor = bl_minor;
  p.fw_major = fw_major;
  p.fw_minor = fw_minor;
  p.mac = {0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF};
  p.ip = {127, 0, 1, 31};
  p.netmask = {255, 255, 0, 0};
  p.gateway = {127, 0, 0, 1};
  return p;
}

// Takes the profile by value and returns the changed copy, so it can wrap profile(...) inline
// inside the table.
DeviceProfile with(DeviceProfile p, std::uint8_t variants, std::uint8_t flags, std::uint16_t port,
                   std::uint8_t link_mode = 0, std::uint8_t link_status = 0) {
  p.variant_count = variants;
  p.flags = flags;
  p.http_port = port;
  p.link_mode = link_mode;
  p.link_status = link_status;
  return p;
}

// clang-format off
const std::vector<SearchReplyCase>& search_reply_cases() {
  // Built once and returned by reference, so that ValuesIn and the version 4 test can both index
  // the same vector; index 4 must stay the two-byte-product boot loader case. v2 carries one
  // version pair (the firmware pair, or the boot loader's pair in boot mode) and a one-byte
  // product. v3 adds the port high byte first after the flags (8080 = 0x1F90). v4 has a two-byte
  // product, both pairs, the mode byte, link mode and link status before the flags, then the port.
  static const std::vector<SearchReplyCase> cases{
      {"v2 firmware: the firmware pair, no port",
       with(profile(2, 1, false, 2, 7, 3, 2), 8, 0x11, 8080),
       {'T', 'V', 'K', 2, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,  // header, MAC
        3, 2, 1, 8, 0,                                            // version, product, variants, mode
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,              // ip, netmask, gateway
        0x11},                                                    // flags
       "Stellar Power Node 8x - v3.2", 65535},
      {"v2 boot loader: the boot loader's pair",
       with(profile(2, 7, true, 2, 5, 2, 0), 0, 0, 80),
       {'T', 'V', 'K', 2, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        2, 5, 7, 0, 1,
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        0},
       "Net Switch Box, BOOT-LDR (v2.5)", 65535},
      {"v3 firmware: port high byte first",
       with(profile(3, 17, false, 2, 7, 4, 1), 12, 1, 8080),
       {'T', 'V', 'K', 3, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        4, 1, 17, 12, 0,
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        1, 0x1F, 0x90},
       "Stellar Power Node 12x - v4.1", 8080},
      {"v3 boot loader",
       with(profile(3, 4, true, 2, 6, 1, 9), 0, 0, 80),
       {'T', 'V', 'K', 3, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        2, 6, 4, 0, 1,
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        0, 0x00, 0x50},
       "Net Relay Box, BOOT-LDR (v2.6)", 80},
      {"v4 boot loader with firmware, two-byte product",
       with(profile(4, 0x0131, true, 2, 7, 1, 5), 3, 0x14, 80, 255, 7),
       {'T', 'V', 'K', 4, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        0x01, 0x31, 2, 7, 1, 5, 1,                               // product, bl, fw, mode
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        255, 7, 0x14, 0x00, 0x50},                               // link, status, flags, port
       "Stellar Power Node v1.5, BOOT-LDR (v2.7)", 80},
      {"v4 boot loader without firmware",
       with(profile(4, 53, true, 3, 0, 255, 255), 0, 0, 65535, 3, 1),
       {'T', 'V', 'K', 4, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        0x00, 53, 3, 0, 255, 255, 1,
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        3, 1, 0, 0xFF, 0xFF},
       "orla*pdu v3.0", 65535},
      {"v4 firmware",
       with(profile(4, 65, false, 2, 8, 2, 3), 0, 6, 443, 3, 3),
       {'T', 'V', 'K', 4, 1, 0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF,
        0x00, 65, 2, 8, 2, 3, 0,
        127, 0, 1, 31, 255, 255, 0, 0, 127, 0, 0, 1,
        3, 3, 6, 0x01, 0xBB},
       "Partner Time Server - v2.3", 443},
  };
  return cases;
}
// clang-format on

void PrintTo(const SearchReplyCase& c, std::ostream* os) { *os << c.label; }

class SearchReply : public ::testing::TestWithParam<SearchReplyCase> {};

TEST_P(SearchReply, is_byte_exact_with_the_checksum_last) {
  const SearchReplyCase& c = GetParam();
  Bytes expected = c.expected_without_checksum;
  // Appending the checksum over every preceding byte here keeps the tables readable and checks
  // that it comes last.
  expected.push_back(xor_checksum(expected.data(), static_cast<int>(expected.size())));
  EXPECT_EQ(SimDevice(c.profile).search_reply(), expected);
}

TEST_P(SearchReply, decodes_into_the_device_the_profile_describes) {
  const SearchReplyCase& c = GetParam();
  // decode runs the tool's search-reply decoder into a fresh DeviceTable and returns its first
  // record.
  const TTVKDevice record = decode(SimDevice(c.profile).search_reply());
  EXPECT_EQ(record.protocol_version, c.profile.protocol_version);
  EXPECT_EQ(record.mac_text, "02:00:00:12:AB:FF");
  EXPECT_EQ(record.ip_text, "127.0.1.31");
  EXPECT_EQ(record.netmask_text, "255.255.0.0");
  EXPECT_EQ(record.gateway_text, "127.0.0.1");
  // The record stores the mode as a number; any nonzero value counts as boot mode.
  EXPECT_EQ(record.bootloader_mode != 0, c.profile.bootloader_mode);
  EXPECT_EQ(record.flags, c.profile.flags);
  EXPECT_EQ(record.http_port, c.http_port);
  EXPECT_EQ(device_list_text(record), c.list_text);
}

// Labels contain spaces and colons, which gtest does not allow in names, so cases are named by
// index.
INSTANTIATE_TEST_SUITE_P(AllVersions, SearchReply, ::testing::ValuesIn(search_reply_cases()),
                         [](const auto& param_info) {
                           return "case_" + std::to_string(param_info.index);
                         });

TEST(SearchReply, has_the_length_of_its_version) {
  // The lengths follow from the layouts in the table. For v2: 11 header and MAC bytes + 5 + 12
  // address bytes + 1 flag byte + 1 checksum = 30. For v3, 2 port bytes bring it to 32. For v4: 11
  // + 7 + 12 + 2 link bytes + 1 flag byte + 2 port bytes + 1 checksum = 36.
  for (const auto& [version, length] : {std::pair{2, 30u}, {3, 32u}, {4, 36u}}) {
    DeviceProfile p;
    p.protocol_version = static_cast<std::uint8_t>(version);
    EXPECT_EQ(SimDevice(p).search_reply().size(), length) << "version " << version;
  }
}

TEST(SearchReply, version_4_carries_link_and_both_version_pairs) {
  const TTVKDevice record = decode(SimDevice(search_reply_cases()[4].profile).search_reply());
  EXPECT_EQ(record.product_id, 0x0131);
  EXPECT_EQ(record.link_mode, 255);
  EXPECT_EQ(record.link_status, 7);
  EXPECT_EQ(record.bl_version_text, "v2.7");
  EXPECT_EQ(record.fw_version_text, "v1.5");
}

// A tool sends three search requests; a device answers each of them in its
// own protocol version, so the tool sees duplicates.
TEST(SearchRequest, every_version_is_answered_in_the_devices_own_version) {
  // Nine pairs of device version and request version; each pair must give exactly one reply, equal
  // to search_reply().
  for (std::uint8_t device_version : test::kProtocolVersions) {
    DeviceProfile p;
    p.protocol_version = device_version;
    SimDevice device(p);
    for (std::uint8_t request_version : test::kProtocolVersions) {
      const Bytes request = search_request(request_version);
      const auto replies = device.handle(request.data(), static_cast<int>(request.size()));
      ASSERT_EQ(replies.size(), 1u)
          << "device v" << int{device_version} << ", request v" << int{request_version};
      EXPECT_EQ(replies[0], device.search_reply());
    }
  }
}

// Gives a frame a valid checksum, so that the "too short" case fails on its length alone.
Bytes seal(Bytes bytes) { return SimDevice::seal(std::move(bytes)); }

// What a device must not answer.
TEST(Request, invalid_or_foreign_requests_get_no_reply) {
  DeviceProfile p;
  p.mac = test::mac_ending(0x31);
  p.protocol_version = 4;
  SimDevice device(p);
  // Flipping one bit keeps the length but breaks the checksum.
  auto with_flipped_bit = [](Bytes b, std::size_t at) {
    b[at] ^= 0x04;
    return b;
  };
  const Bytes good_read = eeprom_read_request(4, p.mac, 40, 32);
  const struct {
    const char* label;
    Bytes request;
  } cases[] = {
      {"search with a bad checksum", with_flipped_bit(search_request(4), 5)},
      {"search for version 1", search_request(1)},
      {"search for version 5", search_request(5)},
      {"wrong magic",
       [] {
         Bytes b = search_request(4);
         b[0] = 'X';
         // Changing byte 5 by the same XOR difference as byte 0 keeps the checksum consistent, so
         // only the magic is wrong.
         b[5] ^= 'T' ^ 'X';
         return b;
       }()},
      {"EEPROM read with a bad checksum", with_flipped_bit(good_read, 12)},
      {"EEPROM read for another MAC", eeprom_read_request(4, test::mac_ending(0x32), 40, 32)},
      {"too short to carry a MAC", seal({'T', 'V', 'K', 4, cmd::EepromRead, 0x02, 0, 0, 0, 0})},
      {"unknown command", make_datagram(4, cmd::Unused11, p.mac)},
      {"empty datagram", {}},
      {"header only", {'T', 'V', 'K', 4, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(device.handle(c.request.data(), static_cast<int>(c.request.size())).empty())
        << c.label;
  }
  // A valid read on the same device still gets its reply, so the empty results above come from
  // rejection and not from a dead device.
  EXPECT_EQ(device.handle(good_read.data(), static_cast<int>(good_read.size())).size(), 1u);
}

SimDevice::Replies ask(SimDevice& device, const Bytes& request) {
  return device.handle(request.data(), static_cast<int>(request.size()));
}

// The tool's name query: 32 bytes from EEPROM address 40.
TEST(EepromRead, name_query_returns_the_name_from_address_40) {
  DeviceProfile p;
  p.mac = test::mac_ending(0x31);
  p.protocol_version = 4;
  SimDevice device(p);
  device.set_eeprom_name("Rack 3");

  const auto replies = ask(device, eeprom_read_request(4, p.mac, 40, 32));
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& reply = replies[0];
  // 5 header bytes + 6 MAC bytes + 32 data bytes + 1 checksum = 44.
  ASSERT_EQ(reply.size(), 5u + 6u + 32u + 1u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 11),
            (Bytes{'T', 'V', 'K', 4, cmd::EepromRead, 0x02, 0, 0, 0, 0, 0x31}));
  EXPECT_EQ(std::string(reply.begin() + 11, reply.begin() + 17), "Rack 3");
  // set_eeprom_name pads the rest of the field with zeros, up to the checksum byte.
  EXPECT_TRUE(std::all_of(reply.begin() + 17, reply.end() - 1, [](auto b) { return b == 0; }));
  EXPECT_TRUE(test::checksum_ok(reply));
}

TEST(EepromRead, an_erased_eeprom_answers_with_bytes_255) {
  SimDevice device;
  const auto replies = ask(device, eeprom_read_request(4, device.mac(), 40, 32));
  ASSERT_EQ(replies.size(), 1u);
  // Bytes 11 and 42 are the first and last of the 32 data bytes (11 + 31 = 42).
  EXPECT_EQ(replies[0][11], 0xFF);
  EXPECT_EQ(replies[0][42], 0xFF);
}

TEST(EepromRead, reply_carries_the_requested_range) {
  SimDevice device;
  // eeprom() gives a view of the device's own storage, so the writes below are what later reads
  // return.
  auto eeprom = device.eeprom();
  // i * 7 truncated to eight bits makes neighbouring bytes differ, so a shifted range would not
  // compare equal.
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<std::uint8_t>(i * 7);
  const struct {
    std::uint16_t address;
    std::uint16_t count;
  } cases[] = {{0, 512}, {506, 512}, {7162, 512}, {7674, 511}, {7680, 512}, {8191, 1}};
  for (const auto& c : cases) {
    const auto replies = ask(device, eeprom_read_request(4, device.mac(), c.address, c.count));
    ASSERT_EQ(replies.size(), 1u) << c.address;
    const Bytes& reply = replies[0];
    // 11 header and MAC bytes + count data bytes + 1 checksum.
    ASSERT_EQ(reply.size(), 12u + c.count) << c.address;
    EXPECT_TRUE(std::equal(reply.begin() + 11, reply.end() - 1, eeprom.begin() + c.address))
        << c.address;
    EXPECT_TRUE(test::checksum_ok(reply)) << c.address;
  }
}

TEST(EepromRead, a_range_beyond_the_eeprom_gets_the_13_byte_error_reply) {
  SimDevice device;
  const struct {
    std::uint16_t address;
    std::uint16_t count;
  } cases[] = {{7681, 512}, {8192, 1}, {0xFFFF, 2}, {0, 2000}};
  for (const auto& c : cases) {
    const auto replies = ask(device, eeprom_read_request(4, device.mac(), c.address, c.count));
    ASSERT_EQ(replies.size(), 1u) << c.address;
    // 11 header and MAC bytes, one error byte, one checksum.
    EXPECT_EQ(replies[0].size(), 13u) << c.address;
    EXPECT_EQ(replies[0][11], kEepromRangeError) << c.address;
    EXPECT_TRUE(test::checksum_ok(replies[0])) << c.address;
  }
}

TEST(EepromName, is_cut_at_32_characters_and_zero_padded) {
  SimDevice device;
  device.set_eeprom_name(std::string(40, 'n'));
  const auto eeprom = device.eeprom();
  // The name field spans addresses 40 to 71; the bytes around it stay erased, and a 40-character
  // name is cut to 32.
  EXPECT_EQ(eeprom[39], kErasedByte);
  EXPECT_EQ(std::string(eeprom.begin() + 40, eeprom.begin() + 72), std::string(32, 'n'));
  EXPECT_EQ(eeprom[72], kErasedByte);

  // A shorter name clears the old characters with zeros through address 71.
  device.set_eeprom_name("ab");
  EXPECT_EQ(eeprom[42], 0);
  EXPECT_EQ(eeprom[71], 0);
}

TEST(NameDatagram, layout_and_what_the_tool_reads_from_it) {
  const struct {
    std::string name;
    std::string read_back;
  } cases[] = {{"Desk PDU", "Desk PDU"},
               {"", ""},
               {"exactly15chars!", "exactly15chars!"},
               {"a name of twenty chr", "a name of twent"}};
  for (const auto& c : cases) {
    DeviceProfile p;
    p.protocol_version = 2;
    p.product_id = 1;
    p.mac = test::mac_ending(0x11);
    p.name = c.name;
    const Bytes datagram = SimDevice(p).name_datagram();
    // 11 header and MAC bytes + 15 name bytes + 1 checksum = 27; longer names are cut to 15
    // characters.
    ASSERT_EQ(datagram.size(), 27u) << c.name;
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 11),
              (Bytes{'T', 'V', 'K', 2, cmd::DeviceName, 0x02, 0, 0, 0, 0, 0x11}));
    // Byte 25 holds the 15th character. A 15-character name fills the field with no terminator,
    // and the tool still reads it whole.
    EXPECT_EQ(datagram[25], c.name.size() >= 15 ? c.name[14] : 0) << c.name;
    EXPECT_TRUE(test::checksum_ok(datagram)) << c.name;
    // Received copies the datagram into a zero-padded buffer, as the tool's receive path sees it.
    const test::Received received(datagram);
    EXPECT_EQ(name_from_datagram(received.datagram()), c.read_back);
  }
}

// Further commands plug in one by one; the frame and MAC checks stay with
// the device.
TEST(CommandHandlers, an_added_command_is_answered_only_when_addressed_to_the_device) {
  SimDevice device;
  int calls = 0;
  device.set_command_handler(cmd::Ping, [&](SimDevice& self, const Request&) {
    ++calls;
    // start_reply begins the reply frame, and seal appends the checksum.
    Bytes reply = self.start_reply(cmd::Ping);
    reply.push_back(0);
    return SimDevice::Replies{SimDevice::seal(std::move(reply))};
  });
  EXPECT_EQ(ask(device, make_datagram(4, cmd::Ping, device.mac())).size(), 1u);
  // A request for another MAC is dropped before the handler runs, so calls stays at 1.
  EXPECT_TRUE(ask(device, make_datagram(4, cmd::Ping, test::mac_ending(0x99))).empty());
  EXPECT_EQ(calls, 1);

  // A null handler removes the command. Search goes the same way, so search answering is itself a
  // replaceable handler.
  device.set_command_handler(cmd::Ping, nullptr);
  EXPECT_TRUE(ask(device, make_datagram(4, cmd::Ping, device.mac())).empty());
  device.set_command_handler(cmd::Search, nullptr);
  EXPECT_TRUE(ask(device, search_request(4)).empty());
}

}  // namespace
}  // namespace tvk::sim
