// The firmware update against simulated boot loaders on the virtual clock:
// loading and cutting the image, the compatibility checks, the prepare and
// page requests of both families, the acknowledgements of every version and
// length, pacing, resume, the endless mode, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "operations/firmware_update.h"
#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using B = ControlBoard;
using Bytes = std::vector<std::uint8_t>;

// The family numbers in these comments follow the page layouts the tests check: family 2 cuts
// 512-byte pages sent in 526-byte requests, with page counts high byte first, and family 1 cuts
// 128-byte pages sent in 142-byte requests, with page counts low byte first.
constexpr std::uint16_t kColdFire = 49;  // family 2
constexpr std::uint16_t kAtmel = 4;      // family 1
// How long the tool waits for a page acknowledgement. One test brackets the timeout line between
// 1995 and 2005 ms after the page went out; the three-timeout tests advance by multiples of it.
constexpr std::uint32_t kPageTimeout = 2000;
// How long the tool waits for the prepare acknowledgement: one millisecond short of this no box is
// shown, and at this value the timeout box appears.
constexpr std::uint32_t kPrepareTimeout = 3000;
// The exact log line the tool writes when it discards an acknowledgement that does not belong to
// the page it waits for. It is kept verbatim because the tests compare whole log lines.
const std::string kRepeat = "assume dublicate page write acknoledge, package discarded";

// Bytes that never hold the marker by accident.
Bytes image(std::size_t size, std::uint8_t seed = 1) {
  // The size is exact; no padding is added here, so tests control the file length byte for byte.
  Bytes b(size);
  // A 32-bit xorshift sequence, seeded so that different seeds give different but repeatable
  // images.
  std::uint32_t x = 2463534242u + seed;
  for (auto& byte : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top byte of each state is taken, because it mixes better than the low byte.
    byte = static_cast<std::uint8_t>(x >> 24);
    // 0x15 is the first byte of the identification block that marked() writes, so random bytes
    // never start a false marker.
    if (byte == 0x15) byte = 0x16;
  }
  return b;
}

// An image whose identification block starts at `offset`.
Bytes marked(std::size_t size, std::size_t offset, std::uint8_t product, std::uint8_t major = 2,
             std::uint8_t minor = 5) {
  Bytes b = image(size);
  // The block is 11 bytes: a four-byte marker, four zero bytes, then product, major and minor at
  // offsets 8, 9 and 10 from the marker. The marker test reads the product at offset + 8.
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, product, major, minor};
  // A block that runs past the end of the file is cut off, not grown. A marker near the end then
  // keeps only its first bytes, which the marker tests rely on.
  for (std::size_t i = 0; i < sizeof block && offset + i < size; ++i) b[offset + i] = block[i];
  return b;
}

// The file as the device's flash must hold it: padded to whole pages.
Bytes padded(Bytes b, std::size_t pages, std::size_t page_size) {
  // Grows the buffer with zeros to pages * page_size. A 512-byte file with 2 pages of 512 becomes
  // 1024 bytes whose second half is zero.
  b.resize(pages * page_size, 0);
  return b;
}

// Builds a raw reply datagram as a device would send it: the three letters, the protocol version
// at byte 4... correction, the version at byte 3 and the command at byte 4, fixed bytes 5 to 10,
// then the tail from byte 11 on.
Bytes ack(std::uint8_t version, std::uint8_t command, const Bytes& tail, int length) {
  Bytes d = {'T', 'V', 'K', version, command, 2, 0, 0, 0, 0, 1};
  d.insert(d.end(), tail.begin(), tail.end());
  // Cuts or zero-fills to the wanted length. For example, ack(4, PageWrite, {1, 2, 3}, 14) keeps
  // all three tail bytes at 11 to 13, while a length of 12 keeps only the byte at 11.
  d.resize(static_cast<std::size_t>(length), 0);
  return d;
}

class Firmware : public ToolFixture {
 protected:
  // The offer to save the EEPROM first has tests of its own.
  void SetUp() override { dialogs.every_choice = UserDialogs::Choice::No; }

  // One device in its boot loader, found and selected.
  sim::SimDevice& boot_device(std::uint8_t version, std::uint16_t product,
                              const std::string& options = "") {
    // The settings file gets an [Options] section. Tests pass lines such as the flash page
    // interval or the features value here, before the tool starts, so they take effect at start.
    write_settings("[Options]\n" + options);
    // The last argument is the final byte of the MAC; a single device always gets 1, and
    // boot_devices numbers its devices 1, 2, and so on.
    sim::SimDevice& d = add(device(version, product, true, 1));
    start_and_search();
    return d;
  }

  std::string file(const Bytes& bytes, const std::string& name = "fw.bin") {
    const std::string path = folder.file(name);
    write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  // "Firmware Update" with the file the user picks in the dialog.
  void update_with(const std::string& path, ControlId item = &B::FirmwareUpdate1) {
    // The queued path answers the next open-file dialog. The sent record is cleared first, so
    // sent_of and pages_sent only see datagrams of this update.
    dialogs.open_paths.push_back(path);
    network.clear_sent();
    tool->command(item);
  }

  FirmwareUpdate& fw() { return session().firmware_for_tests(); }

  // Devices in their boot loaders, MACs ending 1, 2, ..., found; none selected yet.
  std::vector<sim::SimDevice*> boot_devices(const std::vector<std::pair<std::uint8_t, std::uint16_t>>& kinds,
                                            const std::string& options = "") {
    write_settings("[Options]\n" + options);
    std::vector<sim::SimDevice*> devices;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      devices.push_back(&add(device(kinds[i].first, kinds[i].second, true, static_cast<std::uint8_t>(i + 1))));
    start_and_search();
    return devices;
  }
  void select(const sim::SimDevice& d) {
    // Clicks the list row whose record has the device's MAC. The assertion then checks that the
    // click really moved the session's target; a failure only ends this helper.
    for (int r = 0; r < devices().device_count; ++r)
      if (devices().records[static_cast<std::size_t>(r)].mac == d.mac()) tool->list_click(r);
    ASSERT_EQ(session().target()->mac, d.mac());
  }

  std::vector<sim::VirtualNetwork::SentDatagram> sent_of(std::uint8_t command) const {
    std::vector<sim::VirtualNetwork::SentDatagram> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) out.push_back(s);
    return out;
  }

  // Page numbers of the page requests, in the order they went out.
  std::vector<int> pages_sent() const {
    std::vector<int> pages;
    for (const auto& s : sent_of(cmd::PageWrite))
      pages.push_back(s.bytes.size() == 142 ? s.bytes[11] | s.bytes[12] << 8 : s.bytes[11] << 8 | s.bytes[12]);
    return pages;
  }

  // Runs the clock until the update has ended; false when it did not within limit_ms.
  bool run_to_end(std::uint64_t limit_ms = 600000) {
    // The clock moves in 10 ms steps, so the end is seen at most 10 ms late. An update that was
    // refused and never started returns true at once.
    for (std::uint64_t t = 0; t < limit_ms; t += 10) {
      clock.advance(10);
      // The return value means only that the update stopped; success or failure is judged from the
      // log by the caller.
      if (!fw().transfer_running()) return true;
    }
    return false;
  }

  // Runs the clock until page `page` has just gone out for the first time.
  void run_until_sent(int page) {
    for (int i = 0; i < 100000; ++i) {
      const auto pages = pages_sent();
      // Stops in the very millisecond the page's request went out, before the device's reply is
      // delivered. A test can therefore arm a reply fault (drop, wrong page) that hits exactly
      // that page's acknowledgement.
      if (!pages.empty() && pages.back() == page && sent_of(cmd::PageWrite).back().time_ms == clock.now())
        return;
      clock.advance(1);
    }
    // 100000 steps of 1 ms of virtual time without the page going out fails the test instead of
    // looping forever.
    FAIL() << "page " << page << " never went out";
  }

  bool succeeded() {
    return std::any_of(log().begin(), log().end(), [](const std::string& l) {
      // An rfind at position 0 is a prefix test, because the duration at the end of the line
      // varies.
      return l.rfind("Firmware Update completed successfully (duration:", 0) == 0;
    });
  }

  // The lines from "Starting Firmware Upload..." on.
  std::vector<std::string> upload_lines() {
    // If the start line was never logged, start equals end and the result is empty, which then
    // fails any comparison with expected lines.
    const auto start = std::find(log().begin(), log().end(), "Starting Firmware Upload...");
    return {start, log().end()};
  }
};

// ---- loading, cutting and checking the image ----

TEST_F(Firmware, a_two_page_update_replaces_each_writing_line_by_its_ok_line_and_ends_with_the_duration) {
  sim::SimDevice& d = boot_device(4, kColdFire);
  // 512 bytes is exactly one page, yet the log reports 2 pages. The page count is the size divided
  // by the page size plus one, so a file filling whole pages gets an extra all-zero page.
  const Bytes bytes = marked(512, 16, kColdFire, 1, 12);
  update_with(file(bytes));

  EXPECT_TRUE(logged("fw.bin, 512 bytes, 2 pages"));
  EXPECT_TRUE(logged("Loading '" + product_name(kColdFire) + "' Firmware v1.12"));
  const auto prepare = sent_of(cmd::FirmwarePrepare);
  ASSERT_EQ(prepare.size(), 1u);
  std::uint8_t x = 0;
  // XOR over the file's bytes only. The zero padding of the last page would not change it anyway.
  for (std::uint8_t b : bytes) x ^= b;
  EXPECT_EQ(prepare[0].bytes.size(), 15u);
  // Bytes 11 and 12 of the prepare request hold the page count, here 2, high byte first; byte 13
  // holds the checksum.
  EXPECT_EQ(prepare[0].bytes[11], 0x00) << "family 2: page count high byte first";
  EXPECT_EQ(prepare[0].bytes[12], 0x02);
  EXPECT_EQ(prepare[0].bytes[13], x) << "XOR of the file's bytes";
  // The prepare is still waiting for its acknowledgement right after the command, since the
  // simulated device answers only when the clock moves.
  EXPECT_EQ(engine().pending_op(), cmd::FirmwarePrepare);
  EXPECT_TRUE(fw().transfer_running());
  EXPECT_EQ(board().ProgressBar1.max, 2);
  EXPECT_EQ(board().ProgressBar1.position, 0);

  // Within 3 ms of virtual time the simulated boot loader has acknowledged the prepare, and from
  // then on the tool locks the list and the menu items until the update ends.
  clock.advance(3);  // the prepare is acknowledged: the list and the items are off
  EXPECT_FALSE(board().ListBox1.enabled);
  EXPECT_FALSE(board().FirmwareUpdate1.enabled);
  EXPECT_FALSE(board().Search1.enabled);

  // The page write lines are replaced in place by their OK lines, so only OK lines remain between
  // the start line and the duration. The duration reads 0 s because the run takes well under a
  // second of virtual time.
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(upload_lines(),
            (std::vector<std::string>{"Starting Firmware Upload...", "Page 0 ... OK", "Page 1 ... OK",
                                      "Firmware Update completed successfully (duration:0 s)",
                                      "Release Jumper and reboot the Device!"}));
  EXPECT_EQ(dialogs.sounds, (std::vector<UserDialogs::Sound>{UserDialogs::Sound::Asterisk}));
  // The progress bar returns to 0 after the end, and the controls are enabled again.
  EXPECT_EQ(board().ProgressBar1.position, 0);
  EXPECT_TRUE(board().ListBox1.enabled);
  EXPECT_TRUE(board().FirmwareUpdate1.enabled);
  EXPECT_TRUE(board().Search1.enabled);
  // The flash must hold the whole file followed by one page of zeros. checksum_matches and
  // has_rewritten_page check that the XOR sent in the prepare fits and that no page was written
  // twice.
  EXPECT_EQ(d.flash().image(), padded(bytes, 2, 512)) << "page 1 is all zero";
  EXPECT_TRUE(d.flash().checksum_matches());
  EXPECT_FALSE(d.flash().has_rewritten_page());
}

// The dialog's path has the system's separators ('\\' on Windows) and any
// letters; the log names the file without its folder.
TEST_F(Firmware, an_image_at_a_non_ascii_path_is_read_and_named_without_its_folder) {
  sim::SimDevice& d = boot_device(4, kColdFire);
  // The folder name is UTF-8, so the tool must convert the dialog's path as UTF-8 rather than as a
  // narrow system string.
  ASSERT_TRUE(std::filesystem::create_directory(platform::path_from_utf8(folder.file("Ger\xC3\xA4t"))));
  const Bytes bytes = marked(1000, 0, kColdFire);
  // "Gerät/fw-ü.bin", as the dialog returns it.
  const std::string path = file(bytes, "Ger\xC3\xA4t/fw-\xC3\xBC.bin");
  // make_preferred turns the separators into the platform's own, as a real file dialog returns
  // them.
  update_with(platform::utf8_from_path(platform::path_from_utf8(path).make_preferred()));

  // 1000 bytes with 512-byte pages: 1000 / 512 + 1 = 2 pages.
  EXPECT_TRUE(logged("fw-\xC3\xBC.bin, 1000 bytes, 2 pages"));
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(d.flash().image(), padded(bytes, 2, 512));
}

TEST_F(Firmware, pages_are_cut_counted_and_numbered_by_the_family) {
  struct Case {
    std::uint16_t product;
    std::uint8_t version;
    std::size_t size;
    int pages;
    std::size_t request_length;
  };
  // Each page count is size / page size + 1: 1000/512 gives 2, 1024/512 gives 3, 1000/128 gives 8,
  // 1024/128 gives 9. The request lengths are the page size plus 14.
  const std::vector<Case> cases = {
      {kColdFire, 4, 1000, 2, 526}, {kColdFire, 3, 1024, 3, 526},
      {kAtmel, 2, 1000, 8, 142},    {kAtmel, 4, 1024, 9, 142},
  };
  std::vector<std::pair<std::uint8_t, std::uint16_t>> kinds;
  for (const Case& c : cases) kinds.emplace_back(c.version, c.product);
  // One device per case, each with its own MAC, so every case gets a fresh flash.
  const auto devices = boot_devices(kinds);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("product " + std::to_string(c.product) + ", " + std::to_string(c.size) + " bytes");
    select(*devices[i]);
    // Family 1 images go without a marker and are still accepted, while family 2 images need one
    // to pass the product check.
    const Bytes bytes = c.product == kColdFire ? marked(c.size, 40, kColdFire) : image(c.size, 9);
    update_with(file(bytes));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(succeeded());
    EXPECT_TRUE(logged("fw.bin, " + std::to_string(c.size) + " bytes, " + std::to_string(c.pages) + " pages"));
    const auto prepare = sent_of(cmd::FirmwarePrepare).at(0).bytes;
    // The announced count is read in the byte order of the family, the same order pages_sent uses
    // for page numbers.
    const int announced = c.product == kAtmel ? prepare[11] | prepare[12] << 8 : prepare[11] << 8 | prepare[12];
    EXPECT_EQ(announced, c.pages);
    std::vector<int> expected(static_cast<std::size_t>(c.pages));
    for (int p = 0; p < c.pages; ++p) expected[static_cast<std::size_t>(p)] = p;
    EXPECT_EQ(pages_sent(), expected);
    for (const auto& s : sent_of(cmd::PageWrite)) EXPECT_EQ(s.bytes.size(), c.request_length);
    // The page size is taken back from the request length minus 14, so the check also confirms the
    // 14 bytes around each page.
    EXPECT_EQ(devices[i]->flash().image(), padded(bytes, static_cast<std::size_t>(c.pages), c.request_length - 14));
  }
}

TEST(FirmwareMarker, is_found_at_any_offset_that_starts_before_the_last_four_bytes) {
  struct Case { std::size_t size; std::size_t offset; bool found; };
  // A marker is found when it starts at least five bytes before the end: in 1000 bytes, 995 is
  // found and 996 is not; a 5-byte file finds it at 0 and a 4-byte file does not.
  const std::vector<Case> cases = {{1000, 0, true},    {1000, 101, true}, {1000, 995, true},
                                   {1000, 996, false}, {1000, 999, false}, {5, 0, true},
                                   {4, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, marker at " + std::to_string(c.offset));
    Bytes buffer = marked(c.size, c.offset, 0x31, 4, 9);
    // The search runs on the padded page buffer but is bounded by the file size passed as the
    // second argument.
    buffer.resize(1024, 0);  // the zero padding of the last page
    const auto id = find_firmware_id(buffer, static_cast<std::uint32_t>(c.size));
    ASSERT_EQ(id.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(id->marker_offset, c.offset);
    // Bytes behind the end of the file read as the padding's zeros.
    EXPECT_EQ(id->product, c.offset + 8 < c.size ? 0x31 : 0);
  }
  const Bytes twice = [] {
    Bytes b = marked(600, 300, 7);
    const Bytes first = marked(600, 33, 5);
    // Copies the 11-byte block of product 5 into offset 33, so the buffer holds a marker at 33 and
    // another at 300.
    std::copy_n(first.begin() + 33, 11, b.begin() + 33);
    return b;
  }();
  EXPECT_EQ(find_firmware_id(twice, 600)->product, 5) << "the first marker counts";
}

TEST_F(Firmware, a_marker_at_an_odd_offset_is_taken_one_in_the_last_four_bytes_is_not) {
  boot_device(4, kColdFire);
  struct Case { std::size_t offset; bool found; };
  for (const Case c : {Case{101, true}, Case{996, false}}) {
    SCOPED_TRACE("marker at " + std::to_string(c.offset));
    // The log is cleared per case, so logged() sees only this case's lines.
    tool->log().clear();
    update_with(file(marked(1000, c.offset, kColdFire, 2, 5)));
    EXPECT_EQ(logged("Loading '" + product_name(kColdFire) + "' Firmware v2.5"), c.found);
    EXPECT_EQ(logged("denied!"), !c.found);
    // Without a marker in a family 2 image nothing is sent: the tool only logs "denied!", and
    // run_to_end returns at once.
    EXPECT_EQ(sent_of(cmd::FirmwarePrepare).size(), c.found ? 1u : 0u);
    EXPECT_TRUE(dialogs.boxes.empty()) << "an image without marker is refused silently";
    ASSERT_TRUE(run_to_end());
  }
}

TEST_F(Firmware, product_187_takes_an_image_for_any_product_and_names_the_image_product) {
  sim::SimDevice& d = boot_device(4, 187);
  // The image names product 52, but device product 187 still accepts it, and the log names the
  // image's product.
  const Bytes bytes = marked(700, 3, 52, 1, 3);
  update_with(file(bytes));
  EXPECT_TRUE(logged("Loading '" + product_name(52) + "' Firmware v1.3"));
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(d.flash().image(), padded(bytes, 2, 512));
}

TEST_F(Firmware, outside_service_mode_an_image_for_another_product_is_refused_with_a_box) {
  boot_device(4, kColdFire);
  update_with(file(marked(600, 8, 52)));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(dialogs.boxes[0].text, "Firmware (" + product_name(52) + ") does not Match Product '" +
                                       product_name(kColdFire) + "'!\r\nUpdate denied");
  EXPECT_EQ(log().back(), "denied!");
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(fw().transfer_running());
}

TEST_F(Firmware, service_mode_ignores_the_product_of_family_2_images_but_not_the_marker_of_family_1) {
  // With these options a family 2 device skips the product check, and the log line begins "ignore
  // comport".
  const auto devices = boot_devices({{4, kColdFire}, {2, kAtmel}}, "features=32768\n");
  select(*devices[0]);
  update_with(file(marked(600, 8, 52, 3, 0)));
  EXPECT_TRUE(logged("ignore comport, loading '" + product_name(52) + "' Firmware v3.0"));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(sent_of(cmd::FirmwarePrepare).size(), 1u);
  ASSERT_TRUE(run_to_end());

  // Under the same options, an image with no identification block at all is sent to the family 2
  // device too.
  update_with(file(image(600)));
  EXPECT_TRUE(logged("ignore comport, loading Firmware without identification block"));
  // Still one prepare, because update_with cleared the sent record before this second update.
  EXPECT_EQ(sent_of(cmd::FirmwarePrepare).size(), 1u);
  ASSERT_TRUE(run_to_end());

  select(*devices[1]);
  tool->log().clear();
  // The family 1 device refuses an image carrying its own product's marker. It explains the
  // refusal only in the log, not in a box; 600 / 128 + 1 gives the 5 pages.
  update_with(file(marked(600, 8, kAtmel, 1, 7)));
  EXPECT_EQ(log(), (std::vector<std::string>{"fw.bin, 600 bytes, 5 pages",
                                             "Loading '" + product_name(kAtmel) + "' Firmware v1.7", "",
                                             "FIRMWARE IS NOT COMPATIBLE TO YOUR HARDWARE!", "denied!"}));
  EXPECT_TRUE(network.sent().empty());
}

TEST_F(Firmware, the_dialog_offers_firmware_files_and_cancelling_sends_nothing) {
  boot_device(4, kColdFire);
  tool->set_program_folder(folder.file("program"));
  network.clear_sent();
  tool->command(&B::FirmwareUpdate2);
  ASSERT_EQ(dialogs.open_requests.size(), 1u);
  EXPECT_EQ(dialogs.open_requests[0].initial_folder, folder.file("program")) << "the program's own folder";
  EXPECT_EQ(dialogs.open_requests[0].filter_name, "Firmware");
  EXPECT_EQ(dialogs.open_requests[0].pattern, "*.bin");
  EXPECT_EQ(dialogs.open_requests[0].default_extension, "bin");
  // Cancelling the dialog leaves page number 0 and page size 512, and sends nothing.
  dialogs.answer_file(std::nullopt);
  EXPECT_EQ(fw().fw_page_nr(), 0);
  EXPECT_EQ(fw().fw_page_size(), 512);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(fw().transfer_running());
}

TEST_F(Firmware, empty_oversized_and_unreadable_files_and_products_of_no_family_are_refused_before_sending) {
  const auto devices = boot_devices({{4, kColdFire}, {2, kAtmel}, {4, 144}});
  auto select_product = [&](std::uint16_t product) {
    for (const sim::SimDevice* d : devices)
      if (d->profile().product_id == product) select(*d);
  };
  struct Case {
    std::uint16_t product;
    std::size_t size;
    // The empty string marks the product-144 box, whose text is built below because it contains
    // the product name.
    const char* box;  // nullptr: accepted
    int pages;
  };
  // 262143 bytes is the largest file accepted: it gives 262143/512 + 1 = 512 pages or 262143/128 +
  // 1 = 2048 pages. One byte more is refused.
  const std::vector<Case> cases = {
      {kColdFire, 0, "The firmware file 'fw.bin' is empty (0 bytes). Nothing was sent.", 0},
      {kColdFire, 262144,
       "The firmware file 'fw.bin' is larger than 262143 bytes and does not fit the firmware image "
       "(256 KiB). Nothing was sent.",
       0},
      {kAtmel, 262144,
       "The firmware file 'fw.bin' is larger than 262143 bytes and does not fit the firmware image "
       "(256 KiB). Nothing was sent.",
       0},
      {kColdFire, 262143, nullptr, 512},
      {kAtmel, 262143, nullptr, 2048},
      {144, 1000, "", 0},  // the text names the product
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + ", " + std::to_string(c.size) + " bytes");
    select_product(c.product);
    dialogs.boxes.clear();
    dialogs.open_requests.clear();
    // The pending operation is recorded before the attempt so the test can show that a refusal
    // leaves the engine as it was.
    const std::uint8_t pending = engine().pending_op();
    // Only the family 2 file gets a marker, since the product check would refuse it otherwise.
    const Bytes bytes = c.product == kColdFire ? marked(c.size, 0, kColdFire) : image(c.size);
    update_with(file(bytes));
    if (c.box) {
      const std::string text = *c.box ? std::string(c.box)
                                      : "No firmware update for '" + product_name(144) +
                                            "' (product id 144): the tool does not know how its "
                                            "flash is written. Nothing was sent.";
      ASSERT_EQ(dialogs.texts(), std::vector<std::string>{text});
      EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
      EXPECT_TRUE(network.sent().empty());
      EXPECT_FALSE(fw().transfer_running());
      EXPECT_EQ(engine().pending_op(), pending);
      EXPECT_EQ(dialogs.open_requests.size(), c.product == 144 ? 0u : 1u)
          << "a product of no family is refused before the dialog";
      // Product 144 is refused before any dialog opens, so its queued path is still waiting. It is
      // removed here, or it would answer the next case's dialog.
      if (c.product == 144) dialogs.open_paths.clear();
    } else {
      EXPECT_TRUE(dialogs.boxes.empty());
      EXPECT_EQ(fw().fw_page_count(), c.pages);
      ASSERT_TRUE(run_to_end());
      EXPECT_TRUE(succeeded());
    }
  }
  select_product(kColdFire);
  dialogs.boxes.clear();
  // A path to a file that does not exist; the tool keeps the name even though it cannot open the
  // file.
  update_with(folder.file("missing.bin"));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Error Opening File!"});
  EXPECT_EQ(fw().fw_file_name(), folder.file("missing.bin"));
  EXPECT_TRUE(network.sent().empty());
}

TEST_F(Firmware, a_page_write_without_a_page_layout_is_refused_and_sends_nothing) {
  boot_device(4, kColdFire);
  network.clear_sent();
  // With the family set to None there is no page layout, so a page write is refused with a box
  // before anything is built or sent.
  fw().set_family(FirmwareFamily::None);
  fw().trigger_page_write();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"trigger_page_write: illegal target!"});
  EXPECT_TRUE(network.sent().empty());
}

// ---- acknowledgements ----

TEST(PageAcknowledgement, page_number_and_status_stand_where_version_and_length_put_them) {
  struct Case {
    std::uint8_t version;
    int length;
    Bytes tail;  // bytes 11 on
    // The 7 passed to decode_page_ack is the page reported when the acknowledgement carries no
    // page number.
    int page;
    int status;
    bool numbered;
    bool well_formed;
  };
  // Versions 2 and 3 put the status at byte 11 and the page low byte first at 12 to 13. Version 4
  // puts the page high byte first at 11 to 12 and the status at 13. A 13-byte reply has only byte
  // 11, which holds the status.
  const std::vector<Case> cases = {
      // 13 bytes: no page number, the status in the one byte there is
      {2, 13, {0}, 7, 0, false, true},
      {3, 13, {5}, 7, 5, false, true},
      {4, 13, {0}, 7, 0, false, true},
      {4, 13, {5}, 7, 5, false, true},
      // 15 bytes and more
      {2, 15, {0, 0x02, 0x01}, 0x0102, 0, true, true},
      {3, 16, {9, 0x02, 0x01}, 0x0102, 9, true, true},
      {4, 15, {0x01, 0x02, 0}, 0x0102, 0, true, true},
      {4, 16, {0x01, 0x02, 3}, 0x0102, 3, true, true},
      // other lengths: page 0
      {2, 12, {}, 0, 0, true, false},
      {3, 14, {4, 0x02}, 0, 4, true, false},
      {4, 14, {0x01, 0x02, 6}, 0, 6, true, false},
      {4, 12, {}, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.length) + " bytes");
    Bytes d = ack(c.version, cmd::PageWrite, c.tail, c.length);
    // A zero-filled array, so reads past the datagram's length see zeros. For example, the 12-byte
    // version 4 case gets status 0 from byte 13.
    std::array<std::uint8_t, kReceiveBufferSize> rx{};  // the zero-padded receive buffer
    std::copy(d.begin(), d.end(), rx.begin());
    const PageAck a = decode_page_ack(Datagram{rx.data(), c.length}, 7);
    EXPECT_EQ(a.page, c.page);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.numbered, c.numbered);
    EXPECT_EQ(a.well_formed, c.well_formed);
  }
}

TEST_F(Firmware, acknowledgements_of_every_version_write_the_whole_image) {
  struct Case { std::uint8_t version; std::uint16_t product; bool short_ack; };
  const std::vector<Case> cases = {{2, kColdFire, false}, {3, kColdFire, true}, {4, kColdFire, false},
                                   {4, kColdFire, true},  {2, kAtmel, true},    {4, kAtmel, false}};
  std::vector<std::pair<std::uint8_t, std::uint16_t>> kinds;
  for (const Case& c : cases) kinds.emplace_back(c.version, c.product);
  const auto devices = boot_devices(kinds);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("version " + std::to_string(cases[i].version) + (cases[i].short_ack ? ", 13 bytes" : ", 15 bytes"));
    // short_page_ack makes the simulated device answer pages with 13-byte acknowledgements that
    // carry no page number.
    devices[i]->switches().short_page_ack = cases[i].short_ack;
    select(*devices[i]);
    const Bytes bytes = cases[i].product == kColdFire ? marked(3000, 77, kColdFire) : image(1500);
    update_with(file(bytes));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(succeeded());
    const std::size_t page = cases[i].product == kColdFire ? 512 : 128;
    // 3000/512 + 1 = 6 pages for family 2 and 1500/128 + 1 = 12 pages for family 1, the same page
    // count rule the log uses.
    EXPECT_EQ(devices[i]->flash().image(), padded(bytes, bytes.size() / page + 1, page));
    EXPECT_FALSE(devices[i]->flash().has_rewritten_page());
    tool->log().clear();
  }
}

TEST_F(Firmware, a_refused_page_ends_the_update_with_its_status_also_in_a_13_byte_version_4_acknowledgement) {
  const auto devices = boot_devices({{4, kColdFire}, {4, kColdFire}});
  for (const bool short_ack : {false, true}) {
    SCOPED_TRACE(short_ack ? "13 bytes" : "15 bytes");
    sim::SimDevice& d = *devices[short_ack ? 1 : 0];
    select(d);
    tool->log().clear();
    d.switches().short_page_ack = short_ack;
    // The device refuses page 3 with status 7. The update then stops after page 3, and the status
    // is read both from the 15-byte layout and from the 13-byte one.
    d.switches().refused_page = sim::RefusedPage{3, 7};
    update_with(file(marked(3000, 0, kColdFire)));
    ASSERT_TRUE(run_to_end());
    // The log line is matched exactly as the tool writes it, parentheses included.
    EXPECT_TRUE(logged("Page write Error (7), Pagenum 3)"));
    EXPECT_FALSE(succeeded());
    EXPECT_TRUE(board().ListBox1.enabled);
    EXPECT_EQ(pages_sent(), (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST_F(Firmware, an_acknowledgement_for_another_page_is_discarded_and_the_page_waits_for_its_own) {
  sim::SimDevice& d = boot_device(2, kColdFire);
  const Bytes bytes = marked(4000, 0, kColdFire);
  update_with(file(bytes));
  // The test stops in the millisecond page 2 went out, 8 pages in total since 4000/512 + 1 = 8.
  run_until_sent(2);
  // Only the next reply is altered; later pages get correct acknowledgements.
  network.reply_faults().wrong_page_next();  // page 2's acknowledgement names page 3
  clock.advance(5);
  EXPECT_TRUE(logged(kRepeat));
  EXPECT_EQ(fw().fw_page_nr(), 2) << "page 3 was not written";
  EXPECT_TRUE(engine().busy()) << "page 2 still waits, with its own deadline";
  // The checks bracket the deadline: no timeout 1995 ms after page 2 went out, a timeout by 2005
  // ms.
  clock.advance(kPageTimeout - 10);
  EXPECT_FALSE(logged("Page write TimeOut Error, trying to resume..."));
  clock.advance(10);
  EXPECT_TRUE(logged("Page write TimeOut Error, trying to resume..."));
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(d.flash().image(), padded(bytes, 8, 512));
}

// ---- timeouts and resume ----

TEST_F(Firmware, a_page_timeout_resumes_at_the_start_of_its_group_of_four) {
  struct Case { int lost; int resume_at; };
  sim::SimDevice& d = boot_device(4, kColdFire);
  // Resuming starts at the lost page rounded down to a multiple of four: page 6 resumes at 4, page
  // 3 at 0, and page 4 at 4.
  for (const Case c : {Case{6, 4}, Case{3, 0}, Case{4, 4}}) {
    SCOPED_TRACE("page " + std::to_string(c.lost) + " lost");
    tool->log().clear();
    const Bytes bytes = marked(5000, 0, kColdFire);
    update_with(file(bytes));
    run_until_sent(c.lost);
    network.reply_faults().drop_next();  // its acknowledgement
    clock.advance(kPageTimeout);
    EXPECT_TRUE(logged("Page write TimeOut Error, trying to resume..."));
    EXPECT_EQ(fw().fw_retry_count(), 1);
    EXPECT_EQ(engine().pending_op(), cmd::PageWrite);
    ASSERT_TRUE(run_to_end());
    std::vector<int> expected;
    for (int p = 0; p <= c.lost; ++p) expected.push_back(p);
    // The expected order is pages 0 to the lost page once, then the resume page through page 9
    // (5000/512 + 1 = 10 pages).
    for (int p = c.resume_at; p < 10; ++p) expected.push_back(p);
    EXPECT_EQ(pages_sent(), expected);
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(d.flash().image(), padded(bytes, 10, 512));
  }
}

TEST_F(Firmware, the_third_timeout_in_a_row_quits_the_update) {
  sim::SimDevice& d = boot_device(4, kColdFire);
  d.switches().no_answer.insert(cmd::PageWrite);
  update_with(file(marked(2000, 0, kColdFire)));
  // Page 0 is never answered. The first two timeouts resume at page 0, and the third, just after 3
  // * 2000 ms, ends the update, so page 0 goes out three times.
  clock.advance(3 * kPageTimeout + 10);
  EXPECT_EQ(std::count(log().begin(), log().end(), "Page write TimeOut Error, trying to resume..."), 2);
  EXPECT_EQ(log().back(), "Page write TimeOut Error, quit firmware update!");
  EXPECT_EQ(pages_sent(), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(fw().transfer_running());
  EXPECT_EQ(engine().pending_op(), 0);
  // Quitting also clears the pending operation and closes the socket.
  EXPECT_FALSE(engine().socket_open());
  EXPECT_TRUE(board().ListBox1.enabled);
  EXPECT_FALSE(succeeded());
}

TEST_F(Firmware, a_page_that_never_gets_through_ends_the_update_instead_of_looping_over_its_group) {
  sim::SimDevice& d = boot_device(4, kColdFire);
  // The device writes every page but never acknowledges page 6; each resume
  // rewrites pages 4 and 5, which resets the count of timeouts in a row.
  d.set_command_handler(cmd::PageWrite, [](sim::SimDevice& device, const sim::Request& r) {
    // The handler reads the page number as the word at 11.
    const std::uint16_t page = r.word_at(11);
    return page == 6 ? sim::SimDevice::Replies{} : sim::SimDevice::Replies{device.page_ack(page, 0)};
  });
  update_with(file(marked(5000, 0, kColdFire)));
  ASSERT_TRUE(run_to_end(60000));
  EXPECT_EQ(log().back(), "Page write TimeOut Error, quit firmware update!");
  EXPECT_EQ(std::count(log().begin(), log().end(), "Page write TimeOut Error, trying to resume..."), 5);
  // Six timeouts on page 6 in all: five resumes to page 4, then the sixth timeout quits.
  EXPECT_EQ(pages_sent(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
}

TEST_F(Firmware, prepare_refused_and_prepare_timeout_show_their_boxes) {
  sim::SimDevice& d = boot_device(4, kColdFire);
  // With status 2 in the prepare acknowledgement the tool shows the box below and never sends a
  // page.
  d.switches().answer_status[cmd::FirmwarePrepare] = 2;
  update_with(file(marked(600, 0, kColdFire)));
  clock.advance(10);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Firmware prepare failed (Error1)!"});
  EXPECT_FALSE(fw().transfer_running());
  EXPECT_TRUE(sent_of(cmd::PageWrite).empty());

  dialogs.boxes.clear();
  d.switches().answer_status.clear();
  d.switches().no_answer.insert(cmd::FirmwarePrepare);
  update_with(file(marked(600, 0, kColdFire)));
  // One millisecond before the prepare timeout nothing is shown; at exactly 3000 ms the timeout
  // box appears and the socket is closed.
  clock.advance(kPrepareTimeout - 1);
  EXPECT_TRUE(dialogs.boxes.empty());
  clock.advance(1);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Firmware prepare failed (Timeout)!"});
  EXPECT_FALSE(fw().transfer_running());
  EXPECT_FALSE(engine().socket_open());
}

// ---- pacing ----

TEST_F(Firmware, pacing_writes_the_writing_line_at_the_acknowledgement_and_sends_one_interval_later) {
  sim::SimDevice& d = boot_device(4, kColdFire, "flash page interval=100\n");
  const Bytes bytes = marked(1500, 0, kColdFire);
  update_with(file(bytes));
  // Within 4 ms the prepare and page 0 have both been acknowledged. With a 100 ms interval, the
  // line for page 1 is logged at once but the request waits.
  clock.advance(4);  // prepare acknowledged, page 0 out and acknowledged
  EXPECT_TRUE(fw().pacing());
  EXPECT_EQ(log().back(), "Writing Page 1...");
  EXPECT_EQ(pages_sent(), std::vector<int>{0});
  // At 99 ms of the pause page 1 is still held back, and at 100 ms it goes out.
  clock.advance(99);
  EXPECT_EQ(pages_sent(), std::vector<int>{0});
  clock.advance(1);
  EXPECT_EQ(pages_sent(), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::count(log().begin(), log().end(), "Writing Page 1..."), 1) << "not repeated by the timer";
  ASSERT_TRUE(run_to_end());
  // The pause changes nothing in the final log: each writing line is still replaced by its OK
  // line.
  EXPECT_EQ(upload_lines(), (std::vector<std::string>{"Starting Firmware Upload...", "Page 0 ... OK",
                                                      "Page 1 ... OK", "Page 2 ... OK",
                                                      "Firmware Update completed successfully (duration:0 s)",
                                                      "Release Jumper and reboot the Device!"}));
  EXPECT_EQ(d.flash().image(), padded(bytes, 3, 512));
}

TEST_F(Firmware, a_repeated_acknowledgement_during_pacing_is_discarded_and_restarts_the_pause) {
  const auto devices = boot_devices({{4, kColdFire}, {4, kColdFire}}, "flash page interval=100\n");
  for (const bool short_ack : {false, true}) {
    SCOPED_TRACE(short_ack ? "13-byte acknowledgements" : "numbered acknowledgements");
    sim::SimDevice& d = *devices[short_ack ? 1 : 0];
    d.switches().short_page_ack = short_ack;
    select(d);
    const Bytes bytes = marked(600, 0, kColdFire);  // 2 pages
    update_with(file(bytes));
    clock.advance(4);
    ASSERT_TRUE(fw().pacing());
    const std::uint64_t repeat_at = clock.now() + 30;
    // An extra copy of page 0's acknowledgement arrives 30 ms into the pause. In the 13-byte case
    // it carries no page number, and it must still be taken as a repeat.
    network.inject(d.page_ack(0, 0), 30);
    clock.advance(31);
    // The repeat is logged as discarded, and then the line for page 1 is written again. Page
    // number and progress stay at 1.
    EXPECT_EQ(log().end()[-2], kRepeat);
    EXPECT_EQ(log().back(), "Writing Page 1...");
    EXPECT_EQ(fw().fw_page_nr(), 1);
    EXPECT_TRUE(fw().transfer_running()) << "the repeat did not complete the update";
    EXPECT_EQ(board().ProgressBar1.position, 1);
    clock.advance(200);
    ASSERT_EQ(sent_of(cmd::PageWrite).size(), 2u) << "page 1 went out once";
    // The discarded repeat restarts the pause, so page 1 goes out 100 ms after the repeat, not
    // after the first acknowledgement.
    EXPECT_EQ(sent_of(cmd::PageWrite)[1].time_ms, repeat_at + 100) << "one interval after the repeat";
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(d.flash().image(), padded(bytes, 2, 512));
  }
}

TEST_F(Firmware, the_duration_survives_a_wrapping_tick_counter) {
  sim::SimDevice& d = boot_device(4, kColdFire, "flash page interval=1000\n");
  // Moves the 32-bit millisecond tick to 1500 ms before it wraps, whatever its current value.
  clock.advance((std::uint64_t{1} << 32) - 1500 - clock.tick_ms());  // 1.5 s before the wrap
  // 1536/512 + 1 = 4 pages with three one-second pauses between them, so the run crosses the wrap
  // and should report 3 s.
  update_with(file(marked(1536, 0, kColdFire)));  // 4 pages, 3 pauses of a second
  ASSERT_TRUE(run_to_end());
  // The start tick lies above the final tick only if the counter wrapped; the duration must still
  // come out as 3 s.
  EXPECT_GT(fw().fw_start_tick(), clock.tick_ms()) << "the counter wrapped during the update";
  EXPECT_TRUE(logged("Firmware Update completed successfully (duration:3 s)"));
  EXPECT_TRUE(d.flash().checksum_matches());
}

// ---- reload and the endless mode ----

TEST_F(Firmware, reload_sends_the_last_file_again_without_the_check) {
  sim::SimDevice& d = boot_device(4, kColdFire, "features=32768\n");
  const std::string path = file(marked(1000, 0, kColdFire));
  update_with(path);
  ASSERT_TRUE(run_to_end());
  // The file is overwritten with 1100 bytes of 'x', which carry no marker. This shows that
  // reloading reads the file again but skips the identification check.
  write_file(path, std::string(1100, 'x'));  // now an image for no product
  tool->log().clear();
  network.clear_sent();
  tool->command(&B::ReloadFirmware1);
  // The reload logs no "Loading" line, only the size, 1100/512 + 1 = 3 pages, and the erase line.
  EXPECT_EQ(log(), (std::vector<std::string>{"fw.bin, 1100 bytes, 3 pages", "", "Erasing Flash, please wait..."}));
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(d.flash().image(), padded(Bytes(1100, 'x'), 3, 512));
  // The device saw two prepares, one for each update.
  EXPECT_EQ(d.flash().prepares, 2);
}

TEST_F(Firmware, the_endless_mode_restarts_after_success_and_timeouts_but_not_after_refusals) {
  enum class End { Success, PrepareTimeout, PageTimeouts, PrepareRefused, PageRefused };
  struct Case { const char* what; End end; bool restarts; };
  const std::vector<Case> cases = {{"success", End::Success, true},
                                   {"prepare timeout", End::PrepareTimeout, true},
                                   {"third page timeout", End::PageTimeouts, true},
                                   {"prepare refused", End::PrepareRefused, false},
                                   {"page refused", End::PageRefused, false}};
  // One device per case, so the fault switches of one case never reach another.
  const auto devices = boot_devices(std::vector<std::pair<std::uint8_t, std::uint16_t>>(cases.size(), {4, kColdFire}),
                                    "features=32768\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    sim::SimDevice& d = *devices[i];
    select(d);
    // Checking the box turns on the endless mode before the update starts.
    tool->check_changed(&B::CheckBox_fw, true);
    switch (c.end) {
      case End::Success: break;
      case End::PrepareTimeout: d.switches().no_answer.insert(cmd::FirmwarePrepare); break;
      case End::PageTimeouts: d.switches().no_answer.insert(cmd::PageWrite); break;
      case End::PrepareRefused: d.switches().answer_status[cmd::FirmwarePrepare] = 1; break;
      case End::PageRefused: d.switches().refused_page = sim::RefusedPage{1, 1}; break;
    }
    update_with(file(marked(1000, 0, kColdFire)));
    // 6100 ms covers a success, the prepare timeout and three page timeouts of 2000 ms each. A
    // second prepare in that time means the mode started the update again.
    clock.advance(3 * kPageTimeout + 100);
    const std::size_t prepares = sent_of(cmd::FirmwarePrepare).size();
    EXPECT_EQ(prepares > 1, c.restarts) << prepares << " prepare requests";
    // Unchecking the box stops further restarts, so the running update can be run to its end
    // before the next case.
    tool->check_changed(&B::CheckBox_fw, false);
    ASSERT_TRUE(run_to_end());
  }
}

}  // namespace
}  // namespace tvk::test
