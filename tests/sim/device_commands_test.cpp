// The device side of the service commands, asked directly: what each
// request changes in the device, and the reply the tool reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/device_file.h"
#include "sim/sim_device.h"
#include "tests/sim/service_requests.h"
#include "tests/sim/sim_test_support.h"

namespace tvk::sim {
namespace {

using test::decode;
using test::Family;
using test::kAtmelFamily;
using test::kLargePageFamily;
using test::NetConfig;

// Passes a request to SimDevice::handle and returns every datagram the device sends back; an empty
// list means no answer.
SimDevice::Replies ask(SimDevice& device, const Bytes& request) {
  return device.handle(request.data(), static_cast<int>(request.size()));
}

// The one reply to a request, or an empty datagram when there was none.
Bytes only_reply(SimDevice& device, const Bytes& request) {
  const auto replies = ask(device, request);
  // More than one reply fails the test, but the first reply is still returned.
  EXPECT_LE(replies.size(), 1u);
  return replies.empty() ? Bytes{} : replies[0];
}

// A boot-loader device whose MAC and IP both end in last; for example, last = 0x31 gives
// 127.0.1.49. http_port 80 and link_mode 255 are the starting values that the SaveConfig tests
// compare against.
DeviceProfile profile(std::uint8_t version, std::uint16_t product, std::uint8_t last = 0x31) {
  DeviceProfile p;
  p.protocol_version = version;
  p.product_id = product;
  p.bootloader_mode = true;
  p.mac = test::mac_ending(last);
  p.ip = {127, 0, 1, last};
  p.netmask = {255, 0, 0, 0};
  p.gateway = {127, 0, 0, 1};
  p.flags = 0;
  p.http_port = 80;
  p.link_mode = 255;
  return p;
}

// A 13-byte status reply of this device for this command.
void expect_status_reply(const Bytes& reply, const SimDevice& device, std::uint8_t command,
                         std::uint8_t status) {
  // Status reply layout: three header bytes, the version at 3, the command at 4, the MAC at 5 to
  // 10, the status at 11 and the checksum at 12.
  ASSERT_EQ(reply.size(), 13u);
  EXPECT_EQ(reply[3], device.profile().protocol_version);
  EXPECT_EQ(reply[4], command);
  EXPECT_TRUE(std::equal(device.mac().begin(), device.mac().end(), reply.begin() + 5));
  EXPECT_EQ(reply[11], status);
  EXPECT_TRUE(test::checksum_ok(reply));
}

// ---- save configuration ----

const NetConfig kNewConfig{{127, 0, 2, 7}, {255, 255, 0, 0}, {127, 0, 2, 1}, 6, 0x17, 8080};

TEST(SaveConfig, the_next_search_reply_shows_what_the_versions_carry) {
  // Version 2 carries neither the port nor the link mode, so the decoded reply shows 65535 and 0
  // whatever the device holds. Version 3 adds the port, and version 4 carries both.
  const struct {
    std::uint8_t version;
    std::int32_t http_port;  // as the tool decodes the search reply
    std::uint8_t link_mode;  // likewise
  } cases[] = {
      {2, 65535, 0},  // no port, no link mode in the request or the reply
      {3, 8080, 0},   // port, but no link mode
      {4, 8080, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    SimDevice device(profile(c.version, 49));
    const Bytes reply =
        only_reply(device, test::save_config_request(c.version, device.mac(), kNewConfig));
    expect_status_reply(reply, device, cmd::SaveConfig, kStatusDone);

    // Decoding the search reply as the tool does checks what the tool would show, not just the
    // stored profile.
    const TTVKDevice record = decode(device.search_reply());
    EXPECT_EQ(record.ip_text, "127.0.2.7");
    EXPECT_EQ(record.netmask_text, "255.255.0.0");
    EXPECT_EQ(record.gateway_text, "127.0.2.1");
    EXPECT_EQ(record.flags, 0x17);
    EXPECT_EQ(record.http_port, c.http_port);
    EXPECT_EQ(record.link_mode, c.link_mode);
  }
}

// Fields a version does not carry stay as they were.
TEST(SaveConfig, keeps_what_the_request_of_its_version_does_not_carry) {
  // A v2 request carries no port: the 8081 set beforehand survives, and link_mode keeps its
  // starting 255.
  SimDevice v2(profile(2, 1));
  v2.profile().http_port = 8081;
  ask(v2, test::save_config_request(2, v2.mac(), kNewConfig));
  EXPECT_EQ(v2.profile().http_port, 8081);
  EXPECT_EQ(v2.profile().link_mode, 255);

  // A v3 request stores the port 8080 but not the link mode 6.
  SimDevice v3(profile(3, 4));
  ask(v3, test::save_config_request(3, v3.mac(), kNewConfig));
  EXPECT_EQ(v3.profile().http_port, 8080);
  EXPECT_EQ(v3.profile().link_mode, 255);
}

// A request built for another version (or cut short) has the wrong length
// for the device: refused, nothing stored.
TEST(SaveConfig, a_request_of_another_versions_length_is_refused) {
  // Every ordered pair of different versions: a request laid out for one is sent to a device of
  // the other.
  for (std::uint8_t device_version : test::kProtocolVersions) {
    for (std::uint8_t request_layout : test::kProtocolVersions) {
      if (request_layout == device_version) continue;
      SCOPED_TRACE("device v" + std::to_string(device_version) + ", request laid out for v" +
                   std::to_string(request_layout));
      SimDevice device(profile(device_version, 49));
      const NetworkSettings before = device.network_settings();
      Bytes request = test::save_config_request(request_layout, device.mac(), kNewConfig);
      // The version byte is patched to the device's and the checksum is recomputed over all but
      // the last byte, so only the length is wrong.
      request[3] = device_version;
      request.back() = xor_checksum(request.data(), static_cast<int>(request.size()) - 1);
      expect_status_reply(only_reply(device, request), device, cmd::SaveConfig, kStatusBadLength);
      EXPECT_EQ(device.network_settings().ip, before.ip);
      EXPECT_EQ(device.network_settings().flags, before.flags);
    }
  }
}

TEST(SaveConfig, switches_refuse_or_silence_the_answer) {
  SimDevice refusing(profile(4, 49));
  // A switched status replaces kStatusDone, and the IP check shows that the new settings were not
  // stored.
  refusing.switches().answer_status[cmd::SaveConfig] = 9;
  expect_status_reply(
      only_reply(refusing, test::save_config_request(4, refusing.mac(), kNewConfig)), refusing,
      cmd::SaveConfig, 9);
  // 0x31 is the profile's last byte, so the IP is still the one from profile().
  EXPECT_EQ(refusing.profile().ip, (Ipv4{127, 0, 1, 0x31}));

  SimDevice silent(profile(4, 49));
  // no_answer only suppresses the reply; the settings still change to kNewConfig.
  silent.switches().no_answer.insert(cmd::SaveConfig);
  EXPECT_TRUE(ask(silent, test::save_config_request(4, silent.mac(), kNewConfig)).empty());
  EXPECT_EQ(silent.profile().ip, (Ipv4{127, 0, 2, 7})) << "carried out, only not answered";
}

// ---- firmware ----

Bytes test_image(std::size_t length) {
  Bytes image(length);
  // i * 7 alone would repeat every 256 bytes; the i / 251 term adds one more every 251 bytes, so
  // pages differ from one another.
  for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return image;
}

// The XOR of every byte, which the tool announces in the prepare request; it is 0 for an empty
// image.
std::uint8_t xor_of(const Bytes& bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

// A label, the protocol version and product id of the device, and the page family the tool uses
// for it.
struct FamilyCase {
  const char* label;
  std::uint8_t version;
  std::uint16_t product;
  Family family;
};

// Product ids are mapped to both families, including v4 product 189 and v3 product 1 on the Atmel
// side.
const FamilyCase kFamilyCases[] = {
    {"ColdFire v4", 4, 49, kLargePageFamily},
    {"Freescale v3", 3, 17, kLargePageFamily},
    {"Atmel v2", 2, 7, kAtmelFamily},
    {"Atmel v3 product 1", 3, 1, kAtmelFamily},
    {"Atmel boot loader id v4", 4, 189, kAtmelFamily},
};

// The tool's page count: one page more than the whole pages of the file.
std::uint16_t page_count(std::size_t length, const Family& family) {
  // Example: 1124 bytes in 512-byte pages give 1124 / 512 = 2, plus 1 = 3 pages. An image of whole
  // pages, such as 1024 bytes, still gets 3, the last one all padding.
  return static_cast<std::uint16_t>(length / family.page_size + 1);
}

TEST(Firmware, the_flash_holds_the_image_byte_for_byte) {
  for (const FamilyCase& c : kFamilyCases) {
    SCOPED_TRACE(c.label);
    SimDevice device(profile(c.version, c.product));
    // 300 pages of 128 bytes need a count above 255: its byte order shows.
    const Bytes image = test_image(c.family.page_size == 128 ? 300 * 128 + 50 : 2 * 512 + 100);
    // For 128-byte pages, 38450 bytes give 38450 / 128 + 1 = 301 pages; for 512-byte pages, 1124
    // bytes give 3.
    const std::uint16_t pages = page_count(image.size(), c.family);
    // The prepare comes first: page writes sent before any prepare are refused with
    // kStatusNotPrepared.
    expect_status_reply(only_reply(device, test::prepare_request(c.version, device.mac(), c.family,
                                                                 pages, xor_of(image))),
                        device, cmd::FirmwarePrepare, kStatusDone);
    for (std::uint16_t page = 0; page < pages; ++page) {
      const test::PageAck ack = test::read_page_ack(
          only_reply(device, test::page_request(c.version, device.mac(), c.family, page, image)));
      ASSERT_EQ(ack.status, kStatusDone) << "page " << page;
      EXPECT_EQ(ack.page, page);
    }
    // The device holds whole pages: the image padded with zeros up to pages * page_size.
    Bytes padded = image;
    padded.resize(static_cast<std::size_t>(pages) * c.family.page_size, 0);
    EXPECT_EQ(device.flash().announced_pages, pages);
    EXPECT_EQ(device.flash().page_size, c.family.page_size);
    EXPECT_EQ(device.flash().image(), padded);
    EXPECT_TRUE(device.flash().checksum_matches());
    // Exactly one write per page and no page written twice.
    EXPECT_EQ(device.flash().page_writes, pages);
    EXPECT_FALSE(device.flash().has_rewritten_page());
  }
}

// Each version acknowledges in its own layout; page 0x0102 shows the byte
// order.
TEST(Firmware, acknowledgement_layout_per_version) {
  // after_mac per layout, for page 0x0102: v2 and v3 send the status, then the page's low byte
  // 0x02, then its high byte 0x01. v4 sends the high byte, the low byte, then the status. A short
  // acknowledgement sends the status alone.
  const struct {
    std::uint8_t version;
    std::uint16_t product;
    bool short_ack;
    std::uint8_t status;
    Bytes after_mac;  // the bytes between MAC and checksum
  } cases[] = {
      {2, 7, false, 0, {0x00, 0x02, 0x01}},
      {3, 4, false, 0, {0x00, 0x02, 0x01}},
      {4, 49, false, 0, {0x01, 0x02, 0x00}},
      {2, 7, false, 0x42, {0x42, 0x02, 0x01}},
      {4, 49, false, 0x42, {0x01, 0x02, 0x42}},
      {3, 4, true, 0x42, {0x42}},
      {4, 49, true, 0x42, {0x42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("v" + std::to_string(c.version) + (c.short_ack ? " short" : "") + " status " +
                 std::to_string(c.status));
    SimDevice device(profile(c.version, c.product));
    // short_page_ack drops the page number from the acknowledgement.
    device.switches().short_page_ack = c.short_ack;
    Bytes expected = device.start_reply(cmd::PageWrite);
    expected.insert(expected.end(), c.after_mac.begin(), c.after_mac.end());
    // page_ack is called directly, without a request; seal appends the checksum to the expected
    // bytes.
    EXPECT_EQ(device.page_ack(0x0102, c.status), SimDevice::seal(expected));
  }
}

// What the device refuses, and the status the tool reads for it.
TEST(Firmware, refused_pages_and_prepares) {
  // Each case sets switches, optionally prepares 3 pages, then writes one page and reads its
  // acknowledgement.
  struct Case {
    const char* label;
    std::function<void(SimDevice&)> setup;
    bool prepare;
    std::uint16_t page;
    std::uint8_t expected_status;
  };
  const std::vector<Case> cases{
      {"no prepare", [](SimDevice&) {}, false, 0, kStatusNotPrepared},
      {"page beyond the count", [](SimDevice&) {}, true, 3, kStatusPageOutOfRange},
      {"every page refused", [](SimDevice& d) { d.switches().answer_status[cmd::PageWrite] = 7; },
       true, 0, 7},
      {"the refused page",
       [](SimDevice& d) {
         // With RefusedPage{1, 9}, page 1 gets status 9 and the next case shows that page 2 is
         // still written.
         d.switches().refused_page = RefusedPage{1, 9};
       },
       true, 1, 9},
      {"another page than the refused one",
       [](SimDevice& d) {
         d.switches().refused_page = RefusedPage{1, 9};
       },
       true, 2, kStatusDone},
      {"refused prepare",
       [](SimDevice& d) { d.switches().answer_status[cmd::FirmwarePrepare] = 5; }, true, 0,
       kStatusNotPrepared},
  };
  const Bytes image = test_image(3 * 512);
  for (std::uint8_t version : {std::uint8_t{3}, std::uint8_t{4}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", v" + std::to_string(version));
      SimDevice device(profile(version, 49));
      c.setup(device);
      if (c.prepare)
        ask(device, test::prepare_request(version, device.mac(), kLargePageFamily, 3, 0));
      const test::PageAck ack = test::read_page_ack(only_reply(
          device, test::page_request(version, device.mac(), kLargePageFamily, c.page, image)));
      EXPECT_EQ(ack.status, c.expected_status);
      // The acknowledgement echoes the page number even when the page is refused.
      EXPECT_EQ(ack.page, c.page);
      // Only an accepted page counts as written.
      EXPECT_EQ(device.flash().page_writes, c.expected_status == kStatusDone ? 1 : 0);
    }
  }
}

TEST(Firmware, a_refused_prepare_answers_its_status) {
  SimDevice device(profile(4, 49));
  device.switches().answer_status[cmd::FirmwarePrepare] = 5;
  expect_status_reply(
      only_reply(device, test::prepare_request(4, device.mac(), kLargePageFamily, 2, 0)), device,
      cmd::FirmwarePrepare, 5);
  // A refused prepare is not counted in prepares.
  EXPECT_EQ(device.flash().prepares, 0);
}

TEST(Firmware, requests_of_the_wrong_length_are_refused) {
  SimDevice device(profile(4, 49));
  Bytes long_prepare = test::prepare_request(4, device.mac(), kLargePageFamily, 2, 0);
  // One extra byte goes in before the checksum, and the checksum is then recomputed, so only the
  // length is wrong.
  long_prepare.insert(long_prepare.end() - 1, 0);
  long_prepare.back() =
      xor_checksum(long_prepare.data(), static_cast<int>(long_prepare.size()) - 1);
  expect_status_reply(only_reply(device, long_prepare), device, cmd::FirmwarePrepare,
                      kStatusBadLength);

  // A valid prepare first, so the page can be refused only for its length: 128 data bytes where
  // 512 are expected.
  ask(device, test::prepare_request(4, device.mac(), kLargePageFamily, 2, 0));
  // An Atmel-sized page to a device with 512-byte pages.
  const test::PageAck ack = test::read_page_ack(
      only_reply(device, test::page_request(4, device.mac(), kAtmelFamily, 0, test_image(128))));
  EXPECT_EQ(ack.status, kStatusBadLength);
  EXPECT_EQ(device.flash().page_writes, 0);
}

TEST(Firmware, counts_pages_written_twice_and_a_prepare_erases) {
  SimDevice device(profile(2, 7));
  const Bytes image = test_image(3 * 128);
  // 4 pages announced for a 384-byte image, since page_count(384) is 3 + 1; page 3 holds only
  // padding.
  ask(device, test::prepare_request(2, device.mac(), kAtmelFamily, 4, xor_of(image)));
  // Page 1 is written twice, with the same data both times.
  for (std::uint16_t page : std::vector<std::uint16_t>{0, 1, 1, 2, 3})
    ask(device, test::page_request(2, device.mac(), kAtmelFamily, page, image));
  EXPECT_EQ(device.flash().page_writes, 5);
  EXPECT_EQ(device.flash().write_count(1), 2);
  EXPECT_EQ(device.flash().write_count(2), 1);
  EXPECT_TRUE(device.flash().has_rewritten_page());
  EXPECT_TRUE(device.flash().checksum_matches()) << "a rewrite with the same data";

  // A second prepare erases the flash: the write counters reset and every byte reads
  // kErasedFlashByte, so the announced XOR no longer matches.
  ask(device, test::prepare_request(2, device.mac(), kAtmelFamily, 4, xor_of(image)));
  EXPECT_EQ(device.flash().prepares, 2);
  EXPECT_EQ(device.flash().page_writes, 0);
  EXPECT_FALSE(device.flash().has_rewritten_page());
  EXPECT_EQ(device.flash().image(), Bytes(4 * 128, kErasedFlashByte));
  EXPECT_FALSE(device.flash().checksum_matches());
}

TEST(Firmware, the_announced_xor_is_checked_against_the_pages) {
  SimDevice device(profile(4, 49));
  const Bytes image = test_image(100);
  // The announced XOR is off in its low bit, so the single page written cannot match it.
  ask(device, test::prepare_request(4, device.mac(), kLargePageFamily, 1,
                                    static_cast<std::uint8_t>(xor_of(image) ^ 1)));
  ask(device, test::page_request(4, device.mac(), kLargePageFamily, 0, image));
  EXPECT_FALSE(device.flash().checksum_matches());
}

// ---- EEPROM ----

// The tool's block plan: 512-byte blocks of the image, shifted by 6
// against the EEPROM; the first block's reply is stored from byte 5, so
// the image starts with the MAC.
constexpr int kBlocks = 16;
// Block 0 starts at address 0 and block n at 512n - 6; for example, block 1 at 506 and block 15 at
// 7674.
std::uint16_t block_address(int block) {
  return block == 0 ? 0 : static_cast<std::uint16_t>(512 * block - 6);
}

// Reads the 16 blocks as the tool does and stitches the replies into an image of kEepromSize
// bytes, optionally recording each request's length.
Bytes save_eeprom(SimDevice& device, std::vector<std::size_t>* request_lengths = nullptr) {
  Bytes image(kEepromSize, 0);
  const std::uint8_t version = device.profile().protocol_version;
  for (int block = 0; block < kBlocks; ++block) {
    // Block 15 asks for 511 bytes, addresses 7674 to 8184.
    const std::uint16_t count = block == 15 ? 511 : 512;
    const Bytes request =
        test::eeprom_read_request(version, device.mac(), block_address(block), count);
    if (request_lengths) request_lengths->push_back(request.size());
    const Bytes reply = only_reply(device, request);
    const test::Received received(reply);
    // The first reply is copied from byte 5, so the MAC, at bytes 5 to 10, fills image[0..5] and
    // EEPROM byte 0 lands at image[6]. Later replies are copied from byte 11, after header and
    // MAC. Block n fills image[512n..], which matches address 512n - 6: image[i] holds EEPROM byte
    // i - 6.
    const std::size_t from = block == 0 ? 5 : 11;
    std::copy_n(received.buffer.begin() + static_cast<std::ptrdiff_t>(from), 512,
                image.begin() + 512 * block);
  }
  return image;
}

// Returns the statuses of the sixteen write replies.
std::vector<std::uint8_t> restore_eeprom(SimDevice& device, const Bytes& image,
                                         std::vector<std::size_t>* request_lengths = nullptr) {
  std::vector<std::uint8_t> statuses;
  const std::uint8_t version = device.profile().protocol_version;
  for (int block = 0; block < kBlocks; ++block) {
    // Block 0 sends the 506 image bytes from offset 6, skipping the MAC, to address 0. Middle
    // blocks send 512 bytes from 512n to address 512n - 6, and block 15 sends 511.
    const std::size_t from = block == 0 ? 6 : static_cast<std::size_t>(512 * block);
    const std::size_t count = block == 0 ? 506 : block == 15 ? 511 : 512;
    const Bytes data(image.begin() + static_cast<std::ptrdiff_t>(from),
                     image.begin() + static_cast<std::ptrdiff_t>(from + count));
    const Bytes request =
        test::eeprom_write_request(version, device.mac(), block_address(block), data);
    if (request_lengths) request_lengths->push_back(request.size());
    const Bytes reply = only_reply(device, request);
    // A missing reply, or one that is not 13 bytes, is recorded as 0xFF.
    statuses.push_back(reply.size() == 13 ? reply[11] : 0xFF);
  }
  return statuses;
}

// Writes through what eeprom() returns, giving each address the byte eeprom_pattern_byte gives for
// it, so a misplaced byte shows.
void fill_pattern(SimDevice& device) {
  auto eeprom = device.eeprom();
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = eeprom_pattern_byte(i);
}

TEST(Eeprom, save_then_restore_brings_back_every_byte_the_plan_covers) {
  for (std::uint8_t version : test::kProtocolVersions) {
    SCOPED_TRACE("version " + std::to_string(version));
    // v4 devices use product 49 and the others product 4.
    SimDevice device(profile(version, version == 4 ? 49 : 4));
    fill_pattern(device);
    const Bytes original(device.eeprom().begin(), device.eeprom().end());

    std::vector<std::size_t> read_lengths;
    const Bytes image = save_eeprom(device, &read_lengths);
    // Every read request is 16 bytes whatever the version: 5 header, 6 MAC, 2 address, 2 count and
    // 1 checksum.
    EXPECT_EQ(read_lengths, std::vector<std::size_t>(16, 16));
    EXPECT_TRUE(std::equal(device.mac().begin(), device.mac().end(), image.begin()));
    // image[6..8191) holds EEPROM bytes 0 to 8184.
    EXPECT_TRUE(std::equal(image.begin() + 6, image.begin() + 8191, original.begin()));

    // The EEPROM is formatted before the restore, so the restored bytes can only come from the
    // writes.
    ask(device, test::bare_request(version, cmd::FormatEeprom, device.mac()));
    ASSERT_EQ(device.eeprom()[100], kErasedByte);

    std::vector<std::size_t> write_lengths;
    EXPECT_EQ(restore_eeprom(device, image, &write_lengths), std::vector<std::uint8_t>(16, 0));
    // Write requests add 16 bytes to the data: 512 + 16 = 528, 506 + 16 = 522 and 511 + 16 = 527.
    std::vector<std::size_t> expected_lengths(16, 528);
    expected_lengths.front() = 522;
    expected_lengths.back() = 527;
    EXPECT_EQ(write_lengths, expected_lengths);
    // Addresses 0 to 8184 come back; the last seven bytes are never sent.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8185, device.eeprom().begin()));
    EXPECT_TRUE(std::all_of(device.eeprom().begin() + 8185, device.eeprom().end(),
                            [](std::uint8_t b) { return b == kErasedByte; }));
  }
}

TEST(Eeprom, block_writes_the_device_refuses) {
  struct Case {
    const char* label;
    Bytes request;
    std::uint8_t status;
  };
  const Mac mac = test::mac_ending(0x31);
  // Byte 14 is the count's low byte, after the header, MAC and address. It now claims 11 bytes
  // while 10 follow, and the checksum is recomputed.
  Bytes count_says_more = test::eeprom_write_request(4, mac, 0, Bytes(10, 0xAA));
  count_says_more[14] = 11;
  count_says_more.back() =
      xor_checksum(count_says_more.data(), static_cast<int>(count_says_more.size()) - 1);
  const std::vector<Case> cases{
      {"beyond the EEPROM", test::eeprom_write_request(4, mac, 8190, Bytes(3, 0xAA)),
       kEepromRangeError},
      {"longer than a block", test::eeprom_write_request(4, mac, 0, Bytes(513, 0xAA)),
       kEepromRangeError},
      {"count and length disagree", count_says_more, kStatusBadLength},
      {"no count at all", test::make_datagram(4, cmd::EepromWrite, mac, {0, 0}), kStatusBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SimDevice device(profile(4, 49));
    expect_status_reply(only_reply(device, c.request), device, cmd::EepromWrite, c.status);
    // A fresh device's EEPROM is all kErasedByte, so any stored byte would show.
    EXPECT_TRUE(std::all_of(device.eeprom().begin(), device.eeprom().end(),
                            [](std::uint8_t b) { return b == kErasedByte; }));
  }
}

// A switched status: the tool logs the error and goes on; the device has
// written nothing.
TEST(Eeprom, switched_errors_for_reads_and_writes) {
  SimDevice device(profile(4, 49));
  // Switched statuses replace the replies of both commands, and the write stores nothing.
  device.switches().answer_status[cmd::EepromWrite] = 4;
  device.switches().answer_status[cmd::EepromRead] = 6;
  expect_status_reply(only_reply(device, test::eeprom_write_request(4, device.mac(), 0, {1, 2})),
                      device, cmd::EepromWrite, 4);
  EXPECT_EQ(device.eeprom()[0], kErasedByte);
  expect_status_reply(only_reply(device, test::eeprom_read_request(4, device.mac(), 0, 512)),
                      device, cmd::EepromRead, 6);
}

// ---- reset and format ----

TEST(Maintenance, reset_restores_the_factory_settings_and_erases_the_eeprom) {
  SimDevice device(profile(4, 49));
  // The settings read before the SaveConfig are the factory ones; the reset must bring them back
  // and erase the EEPROM too.
  const NetworkSettings factory = device.network_settings();
  ask(device, test::save_config_request(4, device.mac(), kNewConfig));
  device.eeprom()[10] = 0x12;
  expect_status_reply(only_reply(device, test::bare_request(4, cmd::FactoryReset, device.mac())),
                      device, cmd::FactoryReset, kStatusDone);
  const NetworkSettings after = device.network_settings();
  EXPECT_EQ(after.ip, factory.ip);
  EXPECT_EQ(after.netmask, factory.netmask);
  EXPECT_EQ(after.gateway, factory.gateway);
  EXPECT_EQ(after.flags, factory.flags);
  EXPECT_EQ(after.http_port, factory.http_port);
  EXPECT_EQ(after.link_mode, factory.link_mode);
  EXPECT_EQ(device.eeprom()[10], kErasedByte);
}

TEST(Maintenance, format_erases_the_eeprom_and_keeps_the_settings) {
  SimDevice device(profile(3, 4));
  fill_pattern(device);
  // The saved settings must outlive the format, which erases only the EEPROM.
  ask(device, test::save_config_request(3, device.mac(), kNewConfig));
  expect_status_reply(only_reply(device, test::bare_request(3, cmd::FormatEeprom, device.mac())),
                      device, cmd::FormatEeprom, kStatusDone);
  EXPECT_TRUE(std::all_of(device.eeprom().begin(), device.eeprom().end(),
                          [](std::uint8_t b) { return b == kErasedByte; }));
  EXPECT_EQ(device.profile().ip, kNewConfig.ip);
}

TEST(Maintenance, a_refused_reset_or_format_changes_nothing) {
  for (std::uint8_t command : {cmd::FactoryReset, cmd::FormatEeprom}) {
    SCOPED_TRACE("command " + std::to_string(command));
    SimDevice device(profile(4, 49));
    fill_pattern(device);
    ask(device, test::save_config_request(4, device.mac(), kNewConfig));
    // Status 3 by switch for each command: the EEPROM pattern and the saved IP both survive.
    device.switches().answer_status[command] = 3;
    expect_status_reply(only_reply(device, test::bare_request(4, command, device.mac())), device,
                        command, 3);
    EXPECT_EQ(device.eeprom()[300], eeprom_pattern_byte(300));
    EXPECT_EQ(device.profile().ip, kNewConfig.ip);
  }
}

// ---- set MAC ----

const Mac kNewMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(SetMac, answers_from_the_old_mac_and_then_goes_by_the_new_one) {
  SimDevice device(profile(4, 49));
  const Mac old_mac = device.mac();
  // Day 0x1F, month 0x0C and year 0x63 are passed as raw bytes and read back unchanged as the
  // brand date.
  const Bytes reply =
      only_reply(device, test::set_mac_request(4, old_mac, kNewMac, 0x1F, 0x0C, 0x63));
  ASSERT_EQ(reply.size(), 13u);
  // The reply still carries the old MAC at bytes 5 to 10.
  EXPECT_TRUE(std::equal(old_mac.begin(), old_mac.end(), reply.begin() + 5));
  EXPECT_EQ(reply[11], kStatusDone);

  EXPECT_EQ(decode(device.search_reply()).mac_text, "00:11:22:33:44:55");
  ASSERT_TRUE(device.brand_date().has_value());
  EXPECT_EQ(device.brand_date()->day, 0x1F);
  EXPECT_EQ(device.brand_date()->month, 0x0C);
  EXPECT_EQ(device.brand_date()->year, 0x63);
  // Requests to the old MAC now go unanswered; the new MAC gets the one reply.
  EXPECT_TRUE(ask(device, test::bare_request(4, cmd::FormatEeprom, old_mac)).empty())
      << "the old MAC is not the device's any more";
  EXPECT_EQ(ask(device, test::bare_request(4, cmd::FormatEeprom, kNewMac)).size(), 1u);
}

TEST(SetMac, a_branded_device_refuses_with_its_status) {
  struct Case {
    const char* label;
    std::function<void(SimDevice&)> setup;
    std::uint8_t status;
  };
  const std::vector<Case> cases{
      {"branded", [](SimDevice& d) { d.switches().branded = true; }, kStatusAlreadyBranded},
      {"branded, own status",
       [](SimDevice& d) {
         d.switches().branded = true;
         d.switches().branded_status = 0x21;
       },
       0x21},
      {"branded by an earlier request",
       [](SimDevice& d) {
         // An earlier SetMac brands the device; the MAC is then set back to the profile's own, so
         // that the next request still addresses it.
         ask(d, test::set_mac_request(2, d.mac(), kNewMac, 5, 3, 7));
         d.profile().mac = test::mac_ending(0x31);
       },
       kStatusAlreadyBranded},
      {"refusing by switch", [](SimDevice& d) { d.switches().answer_status[cmd::SetMac] = 2; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SimDevice device(profile(2, 7));
    c.setup(device);
    const Mac before = device.mac();
    expect_status_reply(
        only_reply(device, test::set_mac_request(2, before, {2, 2, 2, 2, 2, 2}, 5, 3, 7)), device,
        cmd::SetMac, c.status);
    // Every refusal leaves the MAC as it was.
    EXPECT_EQ(device.mac(), before);
  }
}

TEST(SetMac, a_request_of_the_wrong_length_is_refused) {
  SimDevice device(profile(4, 49));
  Bytes request = test::set_mac_request(4, device.mac(), kNewMac, 5, 3, 7);
  request.erase(request.end() - 2);  // no year
  // The checksum is recomputed after the byte is removed, so only the length is wrong.
  request.back() = xor_checksum(request.data(), static_cast<int>(request.size()) - 1);
  expect_status_reply(only_reply(device, request), device, cmd::SetMac, kStatusBadLength);
  EXPECT_EQ(device.mac(), test::mac_ending(0x31));
}

// ---- enter firmware ----

TEST(EnterFirmware, leaves_the_boot_loader_silently_unless_the_firmware_is_bad) {
  struct Case {
    const char* label;
    std::function<void(SimDevice&)> setup;
    bool answers;
    bool bootloader_after;
  };
  // Only a boot loader with a bad firmware checksum, or with no firmware, answers, with
  // kStatusFirmwareChecksumBad, and stays in the boot loader. Otherwise the command gets silence
  // and the device is in firmware mode.
  const std::vector<Case> cases{
      {"good firmware", [](SimDevice&) {}, false, false},
      {"checksum bad", [](SimDevice& d) { d.switches().fw_checksum_bad = true; }, true, true},
      {"no firmware",
       [](SimDevice& d) { d.profile().fw_major = d.profile().fw_minor = kNoFirmwarePart; }, true,
       true},
      {"already running the firmware", [](SimDevice& d) { d.profile().bootloader_mode = false; },
       false, false},
  };
  for (std::uint8_t version : test::kProtocolVersions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", v" + std::to_string(version));
      SimDevice device(profile(version, version == 4 ? 49 : 4));
      c.setup(device);
      const auto replies =
          ask(device, test::bare_request(version, cmd::EnterFirmware, device.mac()));
      ASSERT_EQ(replies.size(), c.answers ? 1u : 0u);
      if (c.answers)
        expect_status_reply(replies[0], device, cmd::EnterFirmware, kStatusFirmwareChecksumBad);
      EXPECT_EQ(device.profile().bootloader_mode, c.bootloader_after);
      // The decoded search reply shows the same mode as the profile.
      EXPECT_EQ(decode(device.search_reply()).bootloader_mode != 0, c.bootloader_after);
    }
  }
}

// A boot loader before 2.7 does not know the command; a firmware that
// never comes up is started as silently as a good one.
TEST(EnterFirmware, old_boot_loaders_ignore_it_and_a_hanging_firmware_leaves_silently_too) {
  struct Case {
    const char* label;
    std::function<void(SimDevice&)> setup;
    bool answers;
    bool bootloader_after;
  };
  // Boot loaders 2.6 and 1.9 ignore the command and stay, even with a broken firmware; 3.0 knows
  // it.
  const std::vector<Case> cases{
      {"boot loader 2.6", [](SimDevice& d) { d.profile().bl_minor = 6; }, false, true},
      {"boot loader 2.6 with a broken firmware",
       [](SimDevice& d) {
         d.profile().bl_minor = 6;
         d.switches().fw_checksum_bad = true;
       },
       false, true},
      {"boot loader 1.9", [](SimDevice& d) { d.profile().bl_major = 1; d.profile().bl_minor = 9; },
       false, true},
      {"boot loader 3.0", [](SimDevice& d) { d.profile().bl_major = 3; d.profile().bl_minor = 0; },
       false, false},
      {"firmware that never comes up", [](SimDevice& d) { d.switches().fw_hangs = true; }, false,
       false},
      {"firmware that would hang, but is broken",
       [](SimDevice& d) {
         d.switches().fw_hangs = true;
         d.switches().fw_checksum_bad = true;
       },
       true, true},
  };
  for (std::uint8_t version : test::kProtocolVersions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", v" + std::to_string(version));
      SimDevice device(profile(version, version == 4 ? 49 : 4));
      c.setup(device);
      const auto replies =
          ask(device, test::bare_request(version, cmd::EnterFirmware, device.mac()));
      ASSERT_EQ(replies.size(), c.answers ? 1u : 0u);
      EXPECT_EQ(device.profile().bootloader_mode, c.bootloader_after);
      // Only a hanging firmware that actually started hangs; a broken one answers instead and
      // stays in the boot loader.
      const bool hangs = device.switches().fw_hangs && !c.answers;
      EXPECT_EQ(device.hung(), hangs);
      // A hung device answers neither the search nor the ping, yet each request is still counted.
      const auto search = ask(device, test::search_request(version));
      ASSERT_EQ(search.size(), hangs ? 0u : 1u) << "a hung device answers no search";
      if (!hangs) EXPECT_EQ(decode(search[0]).bootloader_mode != 0, c.bootloader_after);
      EXPECT_EQ(ask(device, test::ping_request(version, device.mac(), 1)).empty(), hangs);
      EXPECT_EQ(device.requests_of(cmd::Search), 1) << "requests still reach it";
    }
  }
}

// ---- enter firmware after a firmware update ----

// A family-2 image with its identification block at an odd offset.
Bytes identified_image(std::size_t length, std::uint8_t product, std::uint8_t major,
                       std::uint8_t minor) {
  // Starting from test_image, the eleven-byte block is written at offset 301, with the product and
  // version as its last three bytes; the flash tests expect these back in the search reply.
  Bytes image = test_image(length);
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0xAA, 0xBB,
                                0xCC, 0xDD, product,  major, minor};
  std::copy(std::begin(block), std::end(block), image.begin() + 301);
  return image;
}

// The tool's firmware update: a prepare with the image's XOR and every
// page in turn, page 0 first.
void flash(SimDevice& device, const Bytes& image, const Family& family) {
  const std::uint8_t version = device.profile().protocol_version;
  // The number of pages comes from page_count, so an image of whole pages also gets a final
  // all-zero page.
  const std::uint16_t pages = page_count(image.size(), family);
  ask(device, test::prepare_request(version, device.mac(), family, pages, xor_of(image)));
  for (std::uint16_t page = 0; page < pages; ++page)
    ask(device, test::page_request(version, device.mac(), family, page, image));
}

// What the tool reads from the device's next search reply.
TTVKDevice searched(SimDevice& device) {
  const auto replies = ask(device, test::search_request(device.profile().protocol_version));
  EXPECT_EQ(replies.size(), 1u);
  // When no reply came, the failure is already recorded and an empty TTVKDevice is returned.
  return replies.empty() ? TTVKDevice{} : decode(replies[0]);
}

TEST(EnterFirmware, after_a_good_flash_the_device_runs_the_image_and_reports_its_block) {
  struct Case {
    const char* label;
    std::function<void(DeviceProfile&)> describe;
    Family family;
    Bytes image;
    std::uint16_t product_after;
    std::uint8_t major_after, minor_after;
  };
  const std::vector<Case> cases{
      {"ColdFire v4", [](DeviceProfile& p) { p.fw_major = 1, p.fw_minor = 5; }, kLargePageFamily,
       identified_image(3 * 512 + 40, 49, 3, 12), 49, 3, 12},
      {"Freescale v3",
       [](DeviceProfile& p) {
         p.protocol_version = 3;
         p.product_id = 17;
       },
       kLargePageFamily, identified_image(700, 17, 4, 2), 17, 4, 2},
      {"boot-loader board 187 takes any product's image",
       [](DeviceProfile& p) { p.product_id = 187; }, kLargePageFamily,
       identified_image(2 * 512, 52, 1, 9), 52, 1, 9},
      {"no firmware before", [](DeviceProfile& p) { p.fw_major = p.fw_minor = kNoFirmwarePart; },
       kLargePageFamily, identified_image(1000, 49, 2, 0), 49, 2, 0},
      {"Atmel image: no block, the described product and version stay",
       [](DeviceProfile& p) {
         p.protocol_version = 2;
         p.product_id = 7;
         p.fw_major = 2, p.fw_minor = 4;
       },
       kAtmelFamily, test_image(5 * 128 + 3), 7, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a v4 profile of product 49 and changes it through describe.
    DeviceProfile p = profile(4, 49);
    c.describe(p);
    SimDevice device(p);
    flash(device, c.image, c.family);
    // A good flash leaves the device in the boot loader until EnterFirmware.
    ASSERT_TRUE(device.flash().checksum_matches());
    ASSERT_EQ(searched(device).bootloader_mode, 1);
    EXPECT_TRUE(
        ask(device, test::bare_request(p.protocol_version, cmd::EnterFirmware, device.mac()))
            .empty())
        << "a started firmware says nothing";
    const TTVKDevice after = searched(device);
    EXPECT_EQ(after.bootloader_mode, 0) << "firmware mode";
    // For the large-page family, product and version come from the image's block, replacing what
    // the profile said; product 187 takes product 52's image.
    EXPECT_EQ(after.product_id, c.product_after);
    EXPECT_EQ(after.fw_version_major, c.major_after);
    EXPECT_EQ(after.fw_version_minor, c.minor_after);
  }
}

// The boot loader compares the XOR of its flash (pages never written read
// as erased) with the prepare's; only a match starts the firmware.
TEST(EnterFirmware, after_a_bad_or_incomplete_flash_the_boot_loader_stays_and_says_so) {
  const Bytes image = identified_image(3 * 512 + 40, 49, 3, 12);
  // The two images differ in the minor version byte of the block only.
  const Bytes other = identified_image(3 * 512 + 40, 49, 3, 13);  // one byte differs
  const auto page = [](SimDevice& d, std::uint16_t n, const Bytes& data) {
    ask(d, test::page_request(4, d.mac(), kLargePageFamily, n, data));
  };
  struct Case {
    const char* label;
    std::function<void(SimDevice&)> write;
    bool answers;
  };
  const std::vector<Case> cases{
      {"every page written", [&](SimDevice& d) { flash(d, image, kLargePageFamily); }, false},
      {"a page never written",
       [&](SimDevice& d) {
         // The image needs 4 pages, since page_count(1576) is 3 + 1; page 1 is left unwritten and
         // reads as erased.
         ask(d, test::prepare_request(4, d.mac(), kLargePageFamily, 4, xor_of(image)));
         for (std::uint16_t n : {0, 2, 3}) page(d, n, image);
       },
       true},
      {"the last page missing", [&](SimDevice& d) {
         ask(d, test::prepare_request(4, d.mac(), kLargePageFamily, 4, xor_of(image)));
         for (std::uint16_t n : {0, 1, 2}) page(d, n, image);
       },
       true},
      {"a page holding another image's bytes",
       [&](SimDevice& d) {
         flash(d, image, kLargePageFamily);
         page(d, 0, other);
       },
       true},
      {"page 1's data written as page 2 (a shifted acknowledgement)",
       [&](SimDevice& d) {
         flash(d, image, kLargePageFamily);
         Bytes shifted = image;
         // Page 2's slot gets page 1's bytes, and that copy is written as page 2.
         std::copy_n(image.begin() + 512, 512, shifted.begin() + 1024);
         page(d, 2, shifted);
       },
       true},
      {"the prepare announced another XOR",
       [&](SimDevice& d) {
         // The prepare announces the image's XOR with bit 4 flipped, so correct pages cannot
         // match.
         ask(d, test::prepare_request(4, d.mac(), kLargePageFamily, 4,
                                      static_cast<std::uint8_t>(xor_of(image) ^ 0x10)));
         for (std::uint16_t n = 0; n < 4; ++n) page(d, n, image);
       },
       true},
      {"erased again by a later prepare",
       [&](SimDevice& d) {
         flash(d, image, kLargePageFamily);
         ask(d, test::prepare_request(4, d.mac(), kLargePageFamily, 4, xor_of(image)));
       },
       true},
      // The check is the boot loader's XOR: a missing page whose bytes XOR
      // to 0, like the all-zero page behind an image of whole pages, reads
      // as erased flash with the same XOR and passes.
      {"the all-zero padding page missing",
       [&](SimDevice& d) {
         // page_count(1024) is 3, so page 2 is only padding and is skipped here.
         const Bytes whole_pages = identified_image(2 * 512, 49, 3, 12);
         ask(d, test::prepare_request(4, d.mac(), kLargePageFamily, 3, xor_of(whole_pages)));
         for (std::uint16_t n : {0, 1}) page(d, n, whole_pages);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SimDevice device(profile(4, 49));
    c.write(device);
    const auto replies = ask(device, test::bare_request(4, cmd::EnterFirmware, device.mac()));
    ASSERT_EQ(replies.size(), c.answers ? 1u : 0u);
    const TTVKDevice after = searched(device);
    if (c.answers) {
      expect_status_reply(replies[0], device, cmd::EnterFirmware, kStatusFirmwareChecksumBad);
      EXPECT_EQ(after.bootloader_mode, 1) << "still in the boot loader";
      EXPECT_EQ(after.fw_version_text, "v1.5") << "the version it was described with";
    } else {
      EXPECT_EQ(after.bootloader_mode, 0);
      EXPECT_EQ(after.fw_version_text, "v3.12");
    }
  }
}

// ---- IO ports and ping ----

TEST(IoPorts, a_written_value_is_read_back_port_by_port) {
  SimDevice device(profile(2, 7));
  // With no input pins, the port reads back exactly what was written, and the write reply's status
  // byte carries that value.
  const std::uint8_t values[] = {0x0E, 0xA5, 0x00, 0xEF};
  for (std::uint8_t port = 0; port < 4; ++port)
    expect_status_reply(
        only_reply(device, test::write_io_request(2, device.mac(), port, values[port])), device,
        cmd::WriteIoPort, values[port]);
  for (std::uint8_t port = 0; port < 4; ++port) {
    expect_status_reply(only_reply(device, test::read_io_request(2, device.mac(), port)), device,
                        cmd::ReadIoPort, values[port]);
    EXPECT_EQ(device.io_port(port).latch, values[port]);
  }
}

TEST(IoPorts, input_pins_read_their_level_whatever_is_written) {
  SimDevice device(profile(3, 17));
  // Input mask 0xF0 with levels 0x50: writing 0xFF gives 0x0F from the latch and 0x50 from the
  // pins, 0x5F.
  device.io_port(1).input_mask = 0xF0;
  device.io_port(1).input_levels = 0x50;
  expect_status_reply(only_reply(device, test::write_io_request(3, device.mac(), 1, 0xFF)), device,
                      cmd::WriteIoPort, 0x5F);
  // Port 0 was never written and reads kIoPortResetValue.
  expect_status_reply(only_reply(device, test::read_io_request(3, device.mac(), 0)), device,
                      cmd::ReadIoPort, kIoPortResetValue);
}

TEST(IoPorts, no_answer_for_a_port_beyond_p3_or_a_malformed_request) {
  SimDevice device(profile(4, 49));
  // Ports 4 and 7 lie beyond P3, and a write with a single field byte is malformed; none of them
  // gets a reply, and port 1 keeps its reset latch.
  EXPECT_TRUE(ask(device, test::read_io_request(4, device.mac(), 4)).empty());
  EXPECT_TRUE(ask(device, test::write_io_request(4, device.mac(), 7, 0)).empty());
  EXPECT_TRUE(ask(device, test::make_datagram(4, cmd::WriteIoPort, device.mac(), {1})).empty());
  EXPECT_EQ(device.io_port(1).latch, kIoPortResetValue);
}

TEST(Ping, echoes_the_sequence_and_the_filler) {
  for (std::uint8_t version : test::kProtocolVersions) {
    SimDevice device(profile(version, 49));
    const Bytes request = test::ping_request(version, device.mac(), 0x01020304);
    const Bytes reply = only_reply(device, request);
    // The 82-byte reply is the 11-byte start (header and MAC), the request's fields echoed byte
    // for byte, then its own checksum.
    ASSERT_EQ(reply.size(), 82u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 11), device.start_reply(cmd::Ping));
    EXPECT_TRUE(std::equal(request.begin() + 11, request.end() - 1, reply.begin() + 11));
    EXPECT_TRUE(test::checksum_ok(reply));
    // The sequence 0x01020304 is recorded by the device as the last ping sequence.
    EXPECT_EQ(device.last_ping_sequence(), 0x01020304u);
  }
}

// ---- switches common to every command ----

TEST(Switches, no_answer_silences_any_command_and_requests_are_counted) {
  SimDevice device(profile(4, 49));
  // Search and Ping are silenced, while ReadIoPort still answers.
  device.switches().no_answer = {cmd::Search, cmd::Ping};
  EXPECT_TRUE(ask(device, test::search_request(4)).empty());
  EXPECT_TRUE(ask(device, test::ping_request(4, device.mac(), 1)).empty());
  EXPECT_EQ(ask(device, test::read_io_request(4, device.mac(), 0)).size(), 1u);
  // A ping to another MAC is not counted, so Ping stays at 1.
  ask(device, test::ping_request(4, test::mac_ending(0x99), 1));  // not for this device
  EXPECT_EQ(device.requests_of(cmd::Search), 1);
  EXPECT_EQ(device.requests_of(cmd::Ping), 1);
  EXPECT_EQ(device.requests_of(cmd::ReadIoPort), 1);
  EXPECT_EQ(device.last_ping_sequence(), 1u) << "carried out all the same";
}

TEST(Switches, answer_delays_go_with_the_reply_of_their_command) {
  SimDevice device(profile(4, 49));
  device.switches().answer_delay_ms[cmd::FactoryReset] = 2500;
  const Bytes reset = test::bare_request(4, cmd::FactoryReset, device.mac());
  // respond, unlike handle, returns each reply with its delay.
  const auto late = device.respond(reset.data(), static_cast<int>(reset.size()));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].delay_ms, 2500u);
  const Bytes search = test::search_request(4);
  const auto prompt = device.respond(search.data(), static_cast<int>(search.size()));
  ASSERT_EQ(prompt.size(), 1u);
  // The delay applies only to FactoryReset, so the search reply is sent with no delay.
  EXPECT_EQ(prompt[0].delay_ms, 0u);
}

}  // namespace
}  // namespace tvk::sim
