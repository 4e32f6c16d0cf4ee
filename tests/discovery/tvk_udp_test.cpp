/*
 * Tests how device search replies are decoded into a DeviceTable, how products are named, how a
 * device's one-line list text is built and how a device name is read from a datagram. Each reply
 * is built by test::make_datagram from a payload laid out by hand. It is copied into a Received
 * buffer and passed to decode_search_reply, and the test checks the DecodeResult and the table's
 * records. Each test makes its own table, so a result depends only on the replies fed earlier in
 * that test.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "discovery/tvk_udp.h"
#include "tests/support/fake_transport.h"

namespace tvk {
namespace {

using Bytes = std::vector<std::uint8_t>;
// As text this MAC reads "02:00:00:12:AB:FF": upper-case hex pairs joined by colons, in wire
// order.
const Mac kMac{0x02, 0x00, 0x00, 0x12, 0xAB, 0xFF};

// A checked datagram in a zero-padded receive buffer, as the engine hands it on.
struct Received {
  // The bytes must fit in kReceiveBufferSize. Bytes past length stay zero, so a decoder that reads
  // beyond a short datagram sees zeros.
  explicit Received(const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    length = static_cast<int>(bytes.size());
  }
  // The view counts only the first length bytes, although the zero padding after them is still in
  // the buffer.
  Datagram datagram() const { return {buffer.data(), length}; }
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  int length;
};

// Builds a version 2 or 3 payload: two version bytes, product, variant count, boot flag, IP,
// netmask, gateway and flags. Version 3 adds the HTTP port big-endian, so 8080 becomes 0x1F, 0x90;
// for version 2 the port is ignored.
Bytes reply_v2_v3(std::uint8_t version, std::uint8_t major, std::uint8_t minor, std::uint8_t product,
                  std::uint8_t variants, std::uint8_t boot, std::uint8_t flags, int port = -1,
                  const Mac& mac = kMac) {
  Bytes payload{major, minor, product, variants, boot, 192, 168, 0, 2, 255, 255, 255, 0, 192, 168, 0, 1, flags};
  if (version == 3) {
    payload.push_back(static_cast<std::uint8_t>(port >> 8));
    payload.push_back(static_cast<std::uint8_t>(port & 0xFF));
  }
  return test::make_datagram(version, 1, mac, payload);
}

Bytes reply_v4(std::uint16_t product, std::uint8_t bl_major, std::uint8_t bl_minor,
               std::uint8_t fw_major, std::uint8_t fw_minor, std::uint8_t boot, std::uint8_t link_mode,
               std::uint8_t link_status, std::uint8_t flags, std::uint16_t port, const Mac& mac = kMac) {
  Bytes payload{static_cast<std::uint8_t>(product >> 8), static_cast<std::uint8_t>(product & 0xFF),
                bl_major, bl_minor, fw_major, fw_minor, boot, 10, 0, 0, 7, 255, 0, 0, 0, 10, 0, 0, 1,
                link_mode, link_status, flags, static_cast<std::uint8_t>(port >> 8),
                static_cast<std::uint8_t>(port & 0xFF)};
  return test::make_datagram(4, 1, mac, payload);
}

// Decodes one reply into an empty table, expects it to be Added and returns the first record.
TTVKDevice decode_one(const Bytes& bytes, bool bootloader_only = false) {
  DeviceTable table;
  Received r(bytes);
  EXPECT_EQ(decode_search_reply(table, r.datagram(), bootloader_only), DecodeResult::Added);
  return table.records[0];
}

TEST(SearchReply, lengths_of_the_three_versions) {
  // Size is 11 header bytes plus the payload plus 1 check byte. That gives 11 + 18 + 1 = 30 for
  // version 2, two port bytes more (32) for version 3, and 11 + 24 + 1 = 36 for version 4.
  EXPECT_EQ(reply_v2_v3(2, 1, 0, 1, 0, 0, 0).size(), 30u);
  EXPECT_EQ(reply_v2_v3(3, 1, 0, 1, 0, 0, 0, 80).size(), 32u);
  EXPECT_EQ(reply_v4(49, 2, 7, 1, 5, 1, 255, 7, 0, 80).size(), 36u);
}

TEST(SearchReply, version_3_firmware_device) {
  // With boot flag 0 the two version bytes become the firmware version, so the boot-loader version
  // stays v0.0. The 8 variants show as "8x" in the list text.
  const TTVKDevice r = decode_one(reply_v2_v3(3, 3, 2, 1, 8, 0, 0x13, 8080));
  EXPECT_EQ(r.protocol_version, 3);
  EXPECT_EQ(r.mac_text, "02:00:00:12:AB:FF");
  EXPECT_EQ(r.mac, kMac);
  EXPECT_EQ(r.fw_version_text, "v3.2");
  EXPECT_EQ(r.bl_version_text, "v0.0");
  EXPECT_EQ(r.product_id, 1);
  EXPECT_EQ(r.variant_count, 8);
  EXPECT_EQ(r.ip_text, "192.168.0.2");
  EXPECT_EQ(r.netmask_text, "255.255.255.0");
  EXPECT_EQ(r.gateway_text, "192.168.0.1");
  EXPECT_EQ(r.flags, 0x13);
  EXPECT_EQ(r.http_port, 8080);
  EXPECT_EQ(r.link_mode, 0);
  EXPECT_EQ(device_list_text(r), "Stellar Power Node 8x - v3.2");
}

TEST(SearchReply, version_2_boot_loader_device_has_no_port) {
  // With boot flag 1 the version bytes 2 and 6 become the boot-loader version. A version 2 reply
  // has no port field, and the port then reads as 65535.
  const TTVKDevice r = decode_one(reply_v2_v3(2, 2, 6, 4, 0, 1, 1));
  EXPECT_EQ(r.bl_version_major, 2);
  EXPECT_EQ(r.bl_version_minor, 6);
  EXPECT_EQ(r.fw_version_major, 0);
  EXPECT_EQ(r.http_port, 65535);
  EXPECT_EQ(device_list_text(r), "Net Relay Box, BOOT-LDR (v2.6)");
}

TEST(SearchReply, version_4_boot_loader_device) {
  // product_id keeps all 16 bits of 0x0131, but the name comes from the low byte 0x31 = 49. The
  // port bytes 0x1F90 give 8080. Version 4 has no variant field, so the count stays 0.
  const TTVKDevice r = decode_one(reply_v4(0x0131, 2, 7, 1, 5, 1, 6, 7, 0x04, 0x1F90));
  EXPECT_EQ(r.product_id, 0x0131);
  EXPECT_EQ(product_name(r.product_id), "Stellar Power Node") << "named by the low byte";
  EXPECT_EQ(r.ip_text, "10.0.0.7");
  EXPECT_EQ(r.netmask_text, "255.0.0.0");
  EXPECT_EQ(r.gateway_text, "10.0.0.1");
  EXPECT_EQ(r.link_mode, 6);
  EXPECT_EQ(r.link_status, 7);
  EXPECT_EQ(r.flags, 4);
  EXPECT_EQ(r.http_port, 8080);
  EXPECT_EQ(r.variant_count, 0);
}

TEST(SearchReply, short_reply_reads_missing_fields_as_zero) {
  Bytes full = reply_v4(49, 2, 7, 1, 5, 1, 255, 7, 0, 80);
  Bytes shortened(full.begin(), full.begin() + 18);  // up to the boot-loader flag
  // The 18 bytes are the 11 header bytes plus the payload up to the boot flag. That last byte is
  // replaced with the XOR of every byte before it, the check byte the decoder accepts, so the
  // reply now ends after the firmware version.
  shortened.back() = 0;
  for (std::size_t i = 0; i + 1 < shortened.size(); ++i) shortened.back() ^= shortened[i];
  const TTVKDevice r = decode_one(shortened);
  EXPECT_EQ(r.ip_text, "0.0.0.0");
  EXPECT_EQ(r.http_port, 0);
}

TEST(ListText, forms_by_mode_version_and_name) {
  // Fills a record directly, without going through the decoder, so only device_list_text is under
  // test.
  auto device = [](std::uint16_t product, std::uint8_t version, std::uint8_t boot,
                   std::uint8_t variants, std::uint8_t bl_maj, std::uint8_t bl_min,
                   std::uint8_t fw_maj, std::uint8_t fw_min, std::string name = {}) {
    TTVKDevice r;
    r.product_id = product;
    r.protocol_version = version;
    r.bootloader_mode = boot;
    r.variant_count = variants;
    r.bl_version_major = bl_maj;
    r.bl_version_minor = bl_min;
    r.fw_version_major = fw_maj;
    r.fw_version_minor = fw_min;
    r.bl_version_text = format_version(bl_maj, bl_min);
    r.fw_version_text = format_version(fw_maj, fw_min);
    r.device_name = std::move(name);
    return r;
  };
  struct Case { TTVKDevice r; const char* expected; };
  // Firmware mode shows "name - vX.Y". The variant count appears for products 1 and 17 but not for
  // 6 or 7. Boot mode adds ", BOOT-LDR (vX.Y)", and a version 4 device with firmware 255.255 shows
  // only its boot-loader version. A device name is appended unless it equals the product name
  // without spaces or the product is 2. Unknown ids get the fallback text.
  const std::vector<Case> cases = {
      {device(1, 3, 0, 8, 0, 0, 3, 2), "Stellar Power Node 8x - v3.2"},
      {device(49, 4, 1, 0, 2, 7, 1, 5), "Stellar Power Node v1.5, BOOT-LDR (v2.7)"},
      {device(49, 4, 1, 0, 2, 7, 255, 255), "Stellar Power Node v2.7"},
      {device(17, 3, 1, 3, 1, 1, 0, 0), "Stellar Power Node 3x, BOOT-LDR (v1.1)"},
      {device(6, 2, 0, 1, 0, 0, 1, 0), "Partner Relay Box - v1.0"},
      {device(7, 2, 0, 5, 0, 0, 1, 0), "Net Switch Box - v1.0"},
      {device(1, 2, 0, 0, 0, 0, 1, 4, "Lab rack"), "Stellar Power Node - v1.4, Lab rack"},
      {device(1, 2, 0, 0, 0, 0, 1, 4, "StellarPowerNode"), "Stellar Power Node - v1.4"},
      {device(2, 2, 0, 0, 0, 0, 1, 4, "Ignored"), "Time Beacon - v1.4"},
      {device(99, 4, 0, 0, 0, 0, 1, 0), "unkown TVK hardware - v1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_list_text(c.r), c.expected);
}

TEST(ProductTable, names_by_low_byte) {
  // Lookup uses only the low byte, so 0x0140 is found as 0x40. Ids 0 and 253 have no entry and get
  // the fallback text.
  const std::vector<std::pair<std::uint16_t, const char*>> cases = {
      {1, "Stellar Power Node"},   {53, "orla*pdu"},        {144, "Stellar Power Node 2X6"},
      {187, "Varno BootLoader"},   {252, "Template Fw C"},  {0x0140, "Field Meter Pro"},
      {0, "unkown TVK hardware"},  {253, "unkown TVK hardware"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(product_name(id), name) << id;
}

TEST(DeviceTableTest, first_reply_of_a_device_wins_and_filter_keeps_the_table_dense) {
  DeviceTable table;
  // The three MACs differ only in their last byte.
  const Mac a{2, 0, 0, 0, 0, 0xA}, b{2, 0, 0, 0, 0, 0xB}, c{2, 0, 0, 0, 0, 0xC};
  struct Step { Bytes bytes; bool bootloader_only; DecodeResult expected; };
  // A second reply from a, with the same IP and product, is Duplicate even in a newer protocol
  // version. b is in firmware mode under the boot-loader filter, so it is refused and takes no
  // slot, which puts c at index 1.
  const std::vector<Step> steps = {
      {reply_v2_v3(2, 1, 0, 49, 0, 1, 0, -1, a), true, DecodeResult::Added},
      {reply_v2_v3(3, 1, 0, 49, 0, 1, 0, 80, a), true, DecodeResult::Duplicate},
      {reply_v2_v3(3, 1, 0, 4, 0, 0, 0, 80, b), true, DecodeResult::NotBootLoader},
      {reply_v2_v3(3, 1, 0, 4, 0, 1, 0, 80, c), true, DecodeResult::Added},
  };
  for (const auto& s : steps) {
    Received r(s.bytes);
    EXPECT_EQ(decode_search_reply(table, r.datagram(), s.bootloader_only), s.expected);
  }
  EXPECT_EQ(table.device_count, 2);
  EXPECT_EQ(table.records[0].protocol_version, 2) << "listed with the version that came first";
  EXPECT_EQ(table.records[1].mac, c) << "the next listed device takes the filtered one's place";
}

// A reply with a listed MAC from another address or of another product is a
// second device: it is not listed, its address is kept on the listed record.
TEST(DeviceTableTest, a_second_device_with_a_listed_mac_is_remembered_not_listed) {
  DeviceTable table;
  const Mac a{2, 0, 0, 0, 0, 0xA};
  // Makes a's reply come from 10.0.0.8. Byte 21 is the 11-byte header plus payload offset 10, the
  // last byte of the IP. The payload (bytes 11 up to the check byte) is then rewrapped, so
  // make_datagram writes a new check byte.
  auto other_ip = [&](std::uint8_t boot) {
    Bytes bytes = reply_v4(49, 2, 7, 1, 0, boot, 0, 0, 0, 80, a);
    bytes[21] = 8;  // 10.0.0.8 instead of 10.0.0.7
    return test::make_datagram(4, 1, a, Bytes(bytes.begin() + 11, bytes.end() - 1));
  };
  struct Step { Bytes bytes; bool bootloader_only; DecodeResult expected; };
  const std::vector<Step> steps = {
      {reply_v4(49, 2, 7, 1, 0, 1, 0, 0, 0, 80, a), false, DecodeResult::Added},
      {reply_v4(49, 2, 7, 1, 0, 1, 0, 0, 0, 80, a), false, DecodeResult::Duplicate},
      {other_ip(1), false, DecodeResult::SameMac},
      {other_ip(1), false, DecodeResult::Duplicate},  // that device's next search reply
      {reply_v4(50, 2, 7, 1, 0, 1, 0, 0, 0, 80, a), false, DecodeResult::SameMac},  // same IP, other product
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Received r(steps[i].bytes);
    EXPECT_EQ(decode_search_reply(table, r.datagram(), steps[i].bootloader_only), steps[i].expected) << i;
  }
  ASSERT_EQ(table.device_count, 1);
  EXPECT_EQ(table.records[0].ip_text, "10.0.0.7") << "the first device stays listed";
  EXPECT_EQ(table.records[0].product_id, 49);
  EXPECT_EQ(table.records[0].same_mac_ips, (std::vector<std::string>{"10.0.0.8", "10.0.0.7"}));

  // With "BootLoader-Mode Devices only" a clone in firmware mode is not counted.
  DeviceTable boot_only;
  Received first(reply_v4(49, 2, 7, 1, 0, 1, 0, 0, 0, 80, a));
  Received firmware_clone(other_ip(0));
  EXPECT_EQ(decode_search_reply(boot_only, first.datagram(), true), DecodeResult::Added);
  // Under the boot-loader filter, the firmware-mode clone reports Duplicate rather than SameMac
  // and stores no address.
  EXPECT_EQ(decode_search_reply(boot_only, firmware_clone.datagram(), true), DecodeResult::Duplicate);
  EXPECT_TRUE(boot_only.records[0].same_mac_ips.empty());
}

TEST(DeviceTableTest, devices_beyond_the_255th_are_not_listed) {
  DeviceTable table;
  // The MAC's last two bytes hold i, so all 300 MACs differ; for example, i = 299 gives 0x01,
  // 0x2B.
  for (int i = 0; i < 300; ++i) {
    const Mac mac{2, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    Received r(reply_v4(49, 2, 7, 1, 0, 0, 0, 0, 0, 80, mac));
    const DecodeResult result = decode_search_reply(table, r.datagram(), false);
    // The table holds 255 records; each new MAC after that returns TableFull and is not stored.
    EXPECT_EQ(result, i < 255 ? DecodeResult::Added : DecodeResult::TableFull) << i;
  }
  EXPECT_EQ(table.device_count, 255);
  // i = 7 is already listed, and it is still reported as Duplicate, not TableFull, when the table
  // is full.
  Received again(reply_v4(49, 2, 7, 1, 0, 0, 0, 0, 0, 80, Mac{2, 0, 0, 0, 0, 7}));
  EXPECT_EQ(decode_search_reply(table, again.datagram(), false), DecodeResult::Duplicate);
}

TEST(NetworkText, names_are_cut_bounded_and_made_safe) {
  // Wraps the bytes as a version 3 datagram so that name_from_datagram reads them as its payload.
  auto name_of = [](Bytes name_bytes) {
    Received r(test::make_datagram(3, 8, kMac, name_bytes));
    return name_from_datagram(r.datagram());
  };
  Bytes twenty(20, 'x');
  // A name is cut to 15 characters, so 20 'x' give 15.
  EXPECT_EQ(name_of(twenty), std::string(15, 'x'));
  // Reading stops at a 0 byte, and likewise at a 255 byte.
  EXPECT_EQ(name_of({'A', 'b', 0, 'c'}), "Ab");
  EXPECT_EQ(name_of({'A', 255, 'c'}), "A");
  EXPECT_EQ(name_of({'A', 'B'}), "AB") << "the checksum byte is never read as a name character";
  // '<' and '>' pass through unchanged, and the trailing 0 ends the name.
  EXPECT_EQ(name_of({'<', 'b', '>', 0x1B, 0x0A, 0xE9, 0}), "<b>??\xC3\xA9")
      << "control bytes become '?', Latin-1 becomes UTF-8";
}

}  // namespace
}  // namespace tvk
