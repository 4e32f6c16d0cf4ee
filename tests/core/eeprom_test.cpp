// "Save EEProm" and "Restore EEProm" against simulated devices on the
// virtual network: the block plan on the wire, the 8192-byte image file,
// the one timeout of a transfer, and what the user is told when the device
// or the file fails.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>

#include "operations/eeprom_transfer.h"
#include "tests/core/tool_fixture.h"
#include "tests/support/file_size_limit.h"

namespace tvk::test {
namespace {

using B = ControlBoard;

// Size of an image file, laid out as the device's 6-byte MAC, then EEPROM bytes 0 to 8184 (8185
// bytes, file offsets 6 to 8190), then one checksum byte at offset 8191: 6 + 8185 + 1 = 8192.
constexpr int kImage = 8192;
// image_of copies kLastEepromByte + 1 = 8185 bytes, and the last block read (address 7674, 511
// bytes) ends on this address.
constexpr int kLastEepromByte = 8184;  // the transfers cover addresses 0 to 8184

// Byte i becomes i * 31 + (i >> 8) + seed, kept to 8 bits. Because 31 is odd, i * 31 alone repeats
// every 256 bytes, so every 512-byte block would be the same; the (i >> 8) term makes each block
// differ, e.g. the block at file offset 512k starts with 2k + seed. A block taken for its
// neighbour therefore shows up as wrong data.
void fill_pattern(std::span<std::uint8_t> bytes, std::uint8_t seed) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + seed);
}

// Turns bytes into a string so that they compare directly with file contents read as text, and
// mismatches print as strings.
std::string as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The device's own answer to a block read, for handlers that change one
// block and leave the others alone.
sim::SimDevice::Replies normal_read(sim::SimDevice& d, const sim::Request& r) {
  // Reads the address from request bytes 11-12 and the byte count from bytes 13-14, appends that
  // much of the EEPROM to a fresh reply and seals it. Later handlers start from this and change
  // only the block they target.
  sim::Bytes reply = d.start_reply(cmd::EepromRead);
  const auto data = d.eeprom().subspan(r.word_at(11), r.word_at(13));
  reply.insert(reply.end(), data.begin(), data.end());
  return {sim::SimDevice::seal(std::move(reply))};
}

// Holds a selected device, a record of sent datagrams and scripted file dialogs; each test drives
// a transfer by advancing the virtual clock.
class Eeprom : public ToolFixture {
 protected:
  // The same option the reliability test uses to enable service mode and with it the EEPROM
  // commands; the slow-device test overwrites these settings with its own.
  void SetUp() override { write_settings("[Options]\nfeatures=32768\n"); }

  // A ColdFire device in boot-loader mode with a pattern in its EEPROM,
  // found and selected.
  sim::SimDevice& start_with_device(std::uint8_t last_mac_byte = 1) {
    // Protocol version 4, product 49, boot-loader mode, as in the reliability test's device
    // profile; last_mac_byte only sets the last MAC byte, which defaults to 1 (02:00:00:00:00:01).
    sim::SimDevice& d = add(device(4, 49, true, last_mac_byte));
    fill_pattern(d.eeprom(), 0);
    start_and_search();
    // Forgets the search's datagrams, so that sent_of and network.sent() count only what the
    // test's transfer sends.
    network.clear_sent();
    return d;
  }

  // Frames start with 'T', 'V', 'K' and the protocol version, so byte 4 is the command; shorter
  // datagrams have no command and are skipped.
  std::vector<sim::VirtualNetwork::SentDatagram> sent_of(std::uint8_t command) const {
    std::vector<sim::VirtualNetwork::SentDatagram> out;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) out.push_back(s);
    return out;
  }

  // The path is queued before the command so the save dialog the command opens has an answer;
  // answer_dialogs then lets the dialog return it and the transfer start.
  void save_to(const std::string& path) {
    dialogs.save_paths.push_back(path);
    tool->command(&B::ReadEEProm1);
    answer_dialogs();
  }
  // Same order as save_to, with the open dialog's answer.
  void restore_from(const std::string& path) {
    dialogs.open_paths.push_back(path);
    tool->command(&B::WriteEEProm1);
    answer_dialogs();
  }

  // An image file as a save of `d` would write it.
  std::string image_of(const sim::SimDevice& d) const {
    // The last byte stays '\0' rather than a checksum, so tests compare only the first 8191 bytes
    // against a save; a restore never writes that byte to the device.
    std::string image(kImage, '\0');
    std::copy(d.mac().begin(), d.mac().end(), image.begin());
    std::copy_n(d.eeprom().begin(), kLastEepromByte + 1, image.begin() + 6);
    return image;
  }

  std::vector<std::string> error_texts() const {
    std::vector<std::string> t;
    for (const auto& b : dialogs.boxes)
      if (b.caption == "ERROR") t.push_back(b.text);
    return t;
  }
};

// Big-endian 16-bit field: bytes 0x01, 0xFA at i and i + 1 give 506. at() makes a short datagram
// fail the test rather than read past the end.
std::uint16_t word_at(const sim::Bytes& b, std::size_t i) {
  return static_cast<std::uint16_t>(b.at(i) << 8 | b.at(i + 1));
}

// File offset 512k is EEPROM address 512k - 6 because the file starts with the 6-byte MAC, so the
// addresses are 0, 506, 1018, ..., 7674; block 0 carries only file bytes 6 to 511.
std::vector<int> expected_addresses() {
  std::vector<int> a{0};
  for (int k = 1; k < 16; ++k) a.push_back(512 * k - 6);
  return a;
}

TEST_F(Eeprom, full_save_reads_sixteen_blocks_and_writes_the_image_file) {
  sim::SimDevice& d = start_with_device();
  const std::string path = folder.file("backup.epb");
  save_to(path);

  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  EXPECT_EQ(dialogs.save_requests[0].filter_name, "EEPROM Binary (*.epb)");
  EXPECT_EQ(dialogs.save_requests[0].pattern, "*.EPB");
  EXPECT_EQ(dialogs.save_requests[0].default_extension, "epb");
  EXPECT_EQ(dialogs.save_requests[0].default_name, "eeprom-02-00-00-00-00-01.epb");

  // Five milliseconds lets only a few blocks go by, so the checks below see the transfer mid-way.
  clock.advance(5);  // a few blocks in: the device commands wait for the transfer
  EXPECT_TRUE(engine().busy());
  EXPECT_FALSE(board().ReadEEProm1.enabled);
  EXPECT_FALSE(board().WriteEEProm1.enabled);
  // The file appears only once the whole image is read, so a failed save leaves no partial file.
  EXPECT_FALSE(std::filesystem::exists(path)) << "no file before the last block";
  clock.advance(200);

  // The EEPROM is read twice, the second time to verify the first, with
  // the same sixteen requests.
  const auto reads = sent_of(cmd::EepromRead);
  // Sixteen blocks, read twice: 16 × 2 = 32.
  ASSERT_EQ(reads.size(), 32u);
  std::vector<int> addresses, counts;
  for (const auto& r : reads) {
    EXPECT_EQ(r.bytes.size(), 16u);
    EXPECT_FALSE(r.destination.broadcast);
    EXPECT_EQ(r.destination.address, "127.0.1.1");
    addresses.push_back(word_at(r.bytes, 11));
    counts.push_back(word_at(r.bytes, 13));
  }
  std::vector<int> expected = expected_addresses();
  // The verifying pass repeats the first pass's addresses in the same order.
  expected.insert(expected.end(), expected.begin(), expected.end());
  EXPECT_EQ(addresses, expected);
  // Each read asks for 512 bytes, the last for 511 (7674 + 511 = 8185), so the image ends at
  // address 8184.
  std::vector<int> expected_counts(15, 512);
  expected_counts.push_back(511);
  expected_counts.insert(expected_counts.end(), expected_counts.begin(), expected_counts.end());
  EXPECT_EQ(counts, expected_counts);

  const std::string file = read_file(path);
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_EQ(file.substr(0, 6), as_text(d.mac()));
  EXPECT_EQ(file.substr(6, 8185), as_text(d.eeprom().first(8185)));
  // The last byte is the checksum of the last read reply.
  sim::Bytes last{'T', 'V', 'K', 4, cmd::EepromRead};
  last.insert(last.end(), d.mac().begin(), d.mac().end());
  last.insert(last.end(), d.eeprom().begin() + 7674, d.eeprom().begin() + 8185);
  EXPECT_EQ(static_cast<std::uint8_t>(file[8191]), xor_checksum(last.data(), static_cast<int>(last.size())));

  EXPECT_TRUE(logged("EEPROM save started"));
  EXPECT_TRUE(logged("Verifying the EEPROM backup: reading the EEPROM a second time..."));
  EXPECT_EQ(log().back(), "save EEPROM completed");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(engine().busy());
  // Only the refresh after the last reply enables the commands again; they were disabled while the
  // transfer ran.
  EXPECT_TRUE(board().ReadEEProm1.enabled) << "the last reply's refresh enables the commands again";
  // The EEPROM mode returns to Idle once the save ends.
  EXPECT_EQ(session().eeprom().eeprom_mode(), EepromMode::Idle);
}

// The file carries a different pattern (seed 77) from the device, so every written byte can be
// told from what was there before.
TEST_F(Eeprom, full_restore_writes_sixteen_blocks_of_the_file) {
  sim::SimDevice& d = start_with_device();
  const std::vector<std::uint8_t> before(d.eeprom().begin(), d.eeprom().end());
  std::string file = image_of(d);
  // Only the bytes after the MAC are changed, so the file still names the selected device and no
  // mismatch warning is logged.
  fill_pattern(std::span(reinterpret_cast<std::uint8_t*>(file.data()) + 6, kImage - 6), 77);
  const std::string path = folder.file("image.epb");
  write_file(path, file);
  restore_from(path);
  clock.advance(200);

  ASSERT_EQ(dialogs.open_requests.size(), 1u);
  EXPECT_EQ(dialogs.open_requests[0].filter_name, "EEPROM Binary (*.epb)");
  EXPECT_EQ(dialogs.open_requests[0].pattern, "*.EPB");

  const auto writes = sent_of(cmd::EepromWrite);
  ASSERT_EQ(writes.size(), 16u);
  std::vector<std::size_t> sizes;
  std::vector<int> addresses;
  for (const auto& w : writes) {
    sizes.push_back(w.bytes.size());
    addresses.push_back(word_at(w.bytes, 11));
  }
  // Each write carries 15 header bytes, the data and 1 trailing byte: 16 + 506 = 522 for block 0,
  // 16 + 512 = 528 for blocks 1 to 14, 16 + 511 = 527 for the last.
  std::vector<std::size_t> expected_sizes{522};
  expected_sizes.insert(expected_sizes.end(), 14, 528);
  expected_sizes.push_back(527);
  EXPECT_EQ(sizes, expected_sizes);
  EXPECT_EQ(addresses, expected_addresses());
  // Block 0 carries file bytes 6 to 511, block 1 file bytes 512 onwards.
  EXPECT_EQ(as_text(std::span(writes[0].bytes).subspan(15, 506)), file.substr(6, 506));
  EXPECT_EQ(as_text(std::span(writes[1].bytes).subspan(15, 512)), file.substr(512, 512));

  EXPECT_EQ(as_text(d.eeprom().first(8185)), file.substr(6, 8185));
  // Addresses 8185 to 8191 lie past every block and must keep their old contents.
  for (int i = 8185; i < kImage; ++i) EXPECT_EQ(d.eeprom()[i], before[i]) << "never written: " << i;
  EXPECT_EQ(log().back(), "restore EEPROM completed");
  EXPECT_TRUE(logged("EEPROM restore started"));
  // The file's MAC is the device's, so no warning about another device is logged.
  for (const auto& line : log()) EXPECT_EQ(line.find("was saved from"), std::string::npos) << line;
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(engine().busy());
}

// Zeroing the EEPROM between the two transfers means the final check passes only if the restore
// wrote every covered byte.
TEST_F(Eeprom, save_then_restore_writes_back_exactly_what_was_read) {
  sim::SimDevice& d = start_with_device();
  const std::vector<std::uint8_t> original(d.eeprom().begin(), d.eeprom().end());
  const std::string path = folder.file("roundtrip.epb");
  save_to(path);
  clock.advance(200);
  ASSERT_EQ(log().back(), "save EEPROM completed");

  std::fill(d.eeprom().begin(), d.eeprom().end(), std::uint8_t{0});
  restore_from(path);
  clock.advance(200);
  ASSERT_EQ(log().back(), "restore EEPROM completed");
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8185, d.eeprom().begin()));
}

// The dialogs return paths with the system's separators ('\\' on Windows)
// and any letters: the image goes to that file and comes back from it, and
// the next dialog opens in its folder.
TEST_F(Eeprom, an_image_in_a_non_ascii_folder_is_saved_restored_and_its_folder_kept) {
  sim::SimDevice& d = start_with_device();
  const std::vector<std::uint8_t> original(d.eeprom().begin(), d.eeprom().end());
  // The folder name is given as UTF-8 bytes so the test does not depend on the source file's
  // encoding.
  const std::string device_folder = folder.file("Ger\xC3\xA4t");  // "Gerät"
  ASSERT_TRUE(std::filesystem::create_directory(platform::path_from_utf8(device_folder)));
  // "Gerät/Prüfung.epb", as the dialog returns it.
  const std::string path = platform::utf8_from_path(
      platform::path_from_utf8(folder.file("Ger\xC3\xA4t/Pr\xC3\xBC" "fung.epb")).make_preferred());

  save_to(path);
  clock.advance(200);
  ASSERT_EQ(log().back(), "save EEPROM completed");
  EXPECT_EQ(read_file(path).size(), static_cast<std::size_t>(kImage));

  std::fill(d.eeprom().begin(), d.eeprom().end(), std::uint8_t{0});
  restore_from(path);
  clock.advance(200);
  ASSERT_EQ(log().back(), "restore EEPROM completed");
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8185, d.eeprom().begin()));
  ASSERT_EQ(dialogs.open_requests.size(), 1u);
  // The open dialog starts in the folder of the last file chosen, compared as the UTF-8 string.
  EXPECT_EQ(dialogs.open_requests[0].initial_folder, device_folder);
}

// One timeout covers the whole transfer: each block takes 12 ms, well
// within 100 ms, but sixteen of them do not.
TEST_F(Eeprom, a_slow_device_fails_the_transfer_by_its_one_timeout) {
  // These settings bring the transfer's timeout to 100 ms; the 99 and 100 ms steps below rely on
  // that value.
  write_settings("[Options]\nfeatures=32768\n[Timeouts]\nTVK_TIMEOUT_13=100\nTVK_TIMEOUT_14=100\n");
  sim::SimDevice& d = start_with_device();
  // With the 10 ms answer delay each block takes about 12 ms, so roughly eight blocks fit into 100
  // ms.
  d.switches().answer_delay_ms[cmd::EepromRead] = 10;
  d.switches().answer_delay_ms[cmd::EepromWrite] = 10;
  const std::string earlier = folder.file("earlier.epb");
  const std::string fresh = folder.file("fresh.epb");
  const std::string image = folder.file("image.epb");
  write_file(earlier, "an earlier backup");
  write_file(image, image_of(d));

  struct Case {
    const char* what;
    std::uint8_t command;
    std::function<void()> start;
    std::string message, success;
  };
  const std::vector<Case> cases = {
      {"save over an earlier backup", cmd::EepromRead, [&] { save_to(earlier); },
       "'read EEprom' caused Timeout!", "save EEPROM completed"},
      {"save to a new file", cmd::EepromRead, [&] { save_to(fresh); }, "'read EEprom' caused Timeout!",
       "save EEPROM completed"},
      {"restore", cmd::EepromWrite, [&] { restore_from(image); }, "'write EEprom' caused Timeout!",
       "restore EEPROM completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    network.clear_sent();
    c.start();
    // At 99 ms the transfer is still inside its timeout and no message is shown yet.
    clock.advance(99);
    EXPECT_TRUE(dialogs.boxes.empty());
    // The one millisecond that reaches 100 ms brings exactly one timeout message, the one for this
    // case's command.
    clock.advance(1);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
    const std::size_t requests = sent_of(c.command).size();
    // More than one block went out, so the timeout covers the whole transfer rather than each
    // block, and fewer than 16 did, so the transfer did not finish.
    EXPECT_GT(requests, 1u);
    EXPECT_LT(requests, 16u);
    clock.advance(1000);
    // No request follows in the next second: the timeout ended the transfer instead of letting it
    // run on.
    EXPECT_EQ(sent_of(c.command).size(), requests) << "the transfer ended";
    EXPECT_FALSE(logged(c.success));
    EXPECT_FALSE(network.is_open());
    EXPECT_EQ(engine().pending_op(), 0);
  }
  // A timed-out save leaves an earlier file untouched and creates no new one.
  EXPECT_EQ(read_file(earlier), "an earlier backup");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}


TEST_F(Eeprom, a_backup_that_cannot_be_written_is_reported_and_never_half_written) {
  start_with_device();
  TempDir place;
  const std::string read_only = (place.path() / "read-only").string();
  std::filesystem::create_directory(read_only);
  // Only read and search rights, so no file can be created in the folder where the platform
  // enforces them.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
#ifdef _WIN32
  const bool permissions_apply = false;  // a folder's read-only attribute stops nobody
#else
  // Checked instead of assumed, because a process running as root may write there anyway; the case
  // is then left out.
  const bool permissions_apply = ::access(read_only.c_str(), W_OK) != 0;  // not for root
#endif
  const std::string kept = place.file("kept.epb");
  write_file(kept, "an earlier backup");

  struct Case {
    const char* what;
    std::string path;
    bool full_disk = false;
  };
  std::vector<Case> cases = {
      {"a folder", place.path().string()},
      {"a folder that does not exist", place.file("missing/backup.epb")},
  };
#ifndef _WIN32
  // The full-disk case saves over kept, which proves an earlier backup survives a failed write; it
  // needs the process file-size limit, hence not on Windows.
  cases.push_back({"a full disk, over an earlier backup", kept, true});
#endif
  if (permissions_apply) cases.push_back({"a read-only folder", read_only + "/backup.epb"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    tool->log().clear();
    save_to(c.path);
    {
#ifndef _WIN32
      // The limit lives in this inner block, so it holds only while the clock runs the transfer
      // and not during the checks after it. 4096 bytes is less than the 8192-byte image, so the
      // write fails.
      std::optional<FileSizeLimit> limit;
      if (c.full_disk) {
        limit.emplace(4096);
        ASSERT_TRUE(limit->ok());
      }
#endif
      clock.advance(200);
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
    // rfind with position 0 tests that the text starts with the prefix.
    EXPECT_EQ(dialogs.boxes[0].text.rfind("EEPROM not saved: Cannot ", 0), 0u) << dialogs.boxes[0].text;
    EXPECT_FALSE(logged("save EEPROM completed"));
    EXPECT_TRUE(board().ReadEEProm1.enabled) << "the commands are back";
  }
  EXPECT_EQ(read_file(kept), "an earlier backup");
  // Owner rights are given back before the folder is checked to be empty.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_all);
  // Nothing but what the test made: no temporary file was left behind.
  std::vector<std::string> names;
  // Only the two entries the test made may remain, so a failed save left no temporary or partial
  // file behind.
  for (const auto& e : std::filesystem::directory_iterator(place.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.epb", "read-only"}));
  EXPECT_TRUE(std::filesystem::is_empty(read_only));
}

TEST_F(Eeprom, a_restore_file_that_is_missing_or_short_is_refused_and_nothing_is_sent) {
  sim::SimDevice& d = start_with_device();
  const std::vector<std::uint8_t> before(d.eeprom().begin(), d.eeprom().end());
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> content;  // nullopt: no file
    std::string message;
  };
  const std::string folder_path = folder.path().string();
  // The message names the path and its size against the 8192 bytes an image needs.
  const auto short_message = [](const std::string& path, int size) {
    return "File '" + path + "' holds " + std::to_string(size) +
           " bytes, an EEPROM image 8192. Nothing was written to the device.";
  };
  const std::vector<Case> cases = {
      {"missing", folder.file("nowhere.epb"), std::nullopt, "File does not exist"},
      {"empty", folder.file("empty.epb"), std::string(), short_message(folder.file("empty.epb"), 0)},
      {"one byte short", folder.file("short.epb"), std::string(8191, 'x'),
       short_message(folder.file("short.epb"), 8191)},
      {"a folder", folder_path, std::nullopt, "Cannot read " + folder_path + ": not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    // The folder case writes nothing: its path already exists as a folder.
    if (c.content) write_file(c.path, *c.content);
    restore_from(c.path);
    clock.advance(200);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(dialogs.boxes.at(0).caption, "ERROR");
  }
  // Checked after all cases: none of the refused files led to any datagram, log line or EEPROM
  // change.
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(logged("EEPROM restore started"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), d.eeprom().begin()));
}

TEST_F(Eeprom, cancelled_dialogs_send_nothing) {
  start_with_device();
  // A nullopt answer stands for the user cancelling the dialog.
  dialogs.save_paths.push_back(std::nullopt);
  tool->command(&B::ReadEEProm1);
  dialogs.open_paths.push_back(std::nullopt);
  tool->command(&B::WriteEEProm1);
  clock.advance(100);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_FALSE(logged("EEPROM save started"));
  EXPECT_FALSE(logged("EEPROM restore started"));
}

TEST_F(Eeprom, a_restore_file_from_another_device_says_so_before_restoring) {
  sim::SimDevice& d = start_with_device();
  std::string file = image_of(d);
  // File byte 5 is the last MAC byte.
  file[5] = 7;  // saved from 02:00:00:00:00:07
  const std::string path = folder.file("other.epb");
  write_file(path, file);
  restore_from(path);
  clock.advance(200);
  const auto& lines = log();
  const auto said = std::find(lines.begin(), lines.end(),
                              "The EEPROM image was saved from 02:00:00:00:00:07, not from the "
                              "selected device 02:00:00:00:00:01");
  const auto started = std::find(lines.begin(), lines.end(), "EEPROM restore started");
  ASSERT_NE(said, lines.end());
  // The warning comes before the restore starts, and the restore still runs to completion.
  EXPECT_LT(said, started);
  EXPECT_EQ(lines.back(), "restore EEPROM completed") << "the restore goes ahead";
}

TEST_F(Eeprom, read_replies_from_another_device_are_taken_while_saving) {
  sim::SimDevice& d = start_with_device();
  const Mac other{0x02, 0, 0, 0, 0, 0x42};
  d.set_command_handler(cmd::EepromRead, [other](sim::SimDevice& dev, const sim::Request& r) {
    // The trailing checksum is dropped before the MAC at bytes 5 to 10 is replaced; seal appends a
    // fresh one, so the reply stays well formed.
    sim::Bytes reply = normal_read(dev, r).front();
    reply.pop_back();
    std::copy(other.begin(), other.end(), reply.begin() + 5);
    return sim::SimDevice::Replies{sim::SimDevice::seal(std::move(reply))};
  });
  const std::string path = folder.file("other-mac.epb");
  save_to(path);
  clock.advance(200);
  EXPECT_EQ(log().back(), "save EEPROM completed");
  // The saved file takes its MAC from the replies, not from the selected device.
  EXPECT_EQ(read_file(path).substr(0, 6), as_text(other));
}

// The device reports an error for one block: the transfer goes on to the
// end, as the device expects, but does not end as a success.
TEST_F(Eeprom, a_block_the_device_fails_makes_the_transfer_fail_at_its_end) {
  sim::SimDevice& d = start_with_device();
  const std::string kept = folder.file("kept.epb");
  struct Case {
    const char* what;
    bool save;
    sim::SimDevice::CommandHandler handler;
    std::string log_line;
    std::string message;
  };
  // The same text for both save cases: one failed block out of 16.
  const std::string save_failed = "EEPROM not saved: the device reported an error for 1 of 16 blocks.";
  const std::vector<Case> cases = {
      {"error reply for block 2", true,
       [](sim::SimDevice& dev, const sim::Request& r) {
         // Address 1018 is block 2 (512 × 2 - 6); that block gets status 5 instead of data.
         if (r.word_at(11) == 1018) return sim::SimDevice::Replies{dev.status_reply(cmd::EepromRead, 5)};
         return normal_read(dev, r);
       },
       "got TVK Error 5", save_failed},
      {"short reply for block 3", true,
       [](sim::SimDevice& dev, const sim::Request& r) {
         sim::SimDevice::Replies replies = normal_read(dev, r);
         // Address 1530 is block 3. The reply is cut to 99 bytes and seal adds one, giving the 100
         // bytes the log line expects.
         if (r.word_at(11) == 1530) {
           replies[0].resize(99);
           replies[0] = sim::SimDevice::seal(std::move(replies[0]));
         }
         return replies;
       },
       "EEPROM block 3 came short: 100 bytes", save_failed},
      {"error status for block 4", false,
       [](sim::SimDevice& dev, const sim::Request& r) {
         // Address 2042 is block 4: the device stores every other block but reports status 7 for
         // this one and stores nothing.
         const std::uint8_t status = r.word_at(11) == 2042 ? 7 : 0;
         if (status == 0) {
           const auto data = r.bytes.subspan(15, r.word_at(13));
           std::copy(data.begin(), data.end(), dev.eeprom().begin() + r.word_at(11));
         }
         return sim::SimDevice::Replies{dev.status_reply(cmd::EepromWrite, status)};
       },
       "got TVK Error 7",
       "EEPROM restore not completed cleanly: the device reported an error for 1 of 16 blocks."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For a save the file holds an earlier backup that must survive; for a restore it holds a
    // valid image of the device.
    write_file(kept, c.save ? "an earlier backup" : image_of(d));
    d.set_command_handler(c.save ? cmd::EepromRead : cmd::EepromWrite, c.handler);
    dialogs.boxes.clear();
    tool->log().clear();
    network.clear_sent();
    if (c.save)
      save_to(kept);
    else
      restore_from(kept);
    clock.advance(200);
    // Exactly 16 requests: the transfer went on past the failed block to the end, and no
    // verification pass followed.
    EXPECT_EQ(sent_of(c.save ? cmd::EepromRead : cmd::EepromWrite).size(), 16u) << "the transfer went on";
    EXPECT_TRUE(logged(c.log_line));
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(logged("save EEPROM completed"));
    EXPECT_FALSE(logged("restore EEPROM completed"));
    if (c.save) {
      EXPECT_EQ(read_file(kept), "an earlier backup") << "no file that looks like a backup";
    }
    EXPECT_FALSE(engine().busy());
  }
}

// The socket is reopened for every block; when that fails halfway the
// transfer stops at once with the platform's message and says so, rather
// than waiting for a timeout that can only repeat it.
TEST_F(Eeprom, a_socket_that_cannot_be_reopened_stops_the_transfer_halfway) {
  sim::SimDevice& d = start_with_device();
  const std::string kept = folder.file("kept.epb");
  const std::string image = folder.file("image.epb");
  write_file(kept, "an earlier backup");
  write_file(image, image_of(d));
  struct Case {
    const char* what;
    std::function<void()> start;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"save", [&] { save_to(kept); }, "EEPROM not saved: the transfer stopped after "},
      {"restore", [&] { restore_from(image); }, "EEPROM restore stopped after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    c.start();
    // A few blocks in, the next socket open is made to fail.
    clock.advance(5);
    network.fail_open("Address already in use");
    clock.advance(1000);
    // Opening is allowed again so the next case starts with a working network.
    network.allow_open();
    // The platform's message comes first, then the message that the transfer stopped.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, "Address already in use");
    EXPECT_EQ(dialogs.boxes[1].text.rfind(c.message_start, 0), 0u) << dialogs.boxes[1].text;
    EXPECT_FALSE(engine().busy()) << "no timeout follows";
    EXPECT_EQ(session().eeprom().eeprom_mode(), EepromMode::Idle);
  }
  EXPECT_EQ(read_file(kept), "an earlier backup");
}

// A save is proven by two reads that agree. A read disturbed once is
// outvoted by one more; a device that never reads the same twice gets no
// file after kMaxEepromReads reads, and an earlier file stays as it was.
TEST_F(Eeprom, a_save_writes_its_file_only_once_two_reads_agree) {
  sim::SimDevice& d = start_with_device();
  const std::string path = folder.file("verified.epb");
  struct Case {
    const char* what;
    sim::SimDevice::CommandHandler handler;
    std::size_t reads;
    std::string line;
    bool saved;
  };
  // Shared with the first case's handler only, so block 3 reads wrong just the first time it is
  // asked for.
  int block_3_reads = 0;
  const std::vector<Case> cases = {
      {"block 3 reads wrong once",
       [&block_3_reads](sim::SimDevice& dev, const sim::Request& r) {
         sim::SimDevice::Replies replies = normal_read(dev, r);
         if (r.word_at(11) == 1530 && block_3_reads++ == 0) {
           // Byte 20 of the reply is data byte 9 (after the 5-byte header and 6-byte MAC); one bit
           // is flipped, then the old checksum is dropped and the reply resealed, so only the data
           // is wrong.
           replies[0][20] ^= 0x01;
           replies[0] = sim::SimDevice::seal(sim::Bytes(replies[0].begin(), replies[0].end() - 1));
         }
         return replies;
       },
       48, "The EEPROM read differently (1 byte differ): reading it once more...", true},
      {"a byte that changes with every read",
       [](sim::SimDevice& dev, const sim::Request& r) {
         // Byte 100 lies in block 0 and changes before every read of block 0, so no two passes
         // ever agree; four passes of 16 give the 64 reads.
         if (r.word_at(11) == 0) ++dev.eeprom()[100];
         return normal_read(dev, r);
       },
       64, "The EEPROM read differently (1 byte differ): reading it once more...", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, "an earlier backup");
    d.set_command_handler(cmd::EepromRead, c.handler);
    dialogs.boxes.clear();
    tool->log().clear();
    network.clear_sent();
    save_to(path);
    clock.advance(1000);
    EXPECT_EQ(sent_of(cmd::EepromRead).size(), c.reads);
    EXPECT_TRUE(logged("Verifying the EEPROM backup: reading the EEPROM a second time..."));
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(engine().busy());
    if (c.saved) {
      EXPECT_EQ(log().back(), "save EEPROM completed");
      // The first 8191 bytes must match the device; the checksum byte is taken from the file
      // itself.
      EXPECT_EQ(read_file(path), image_of(d).substr(0, 8191) + read_file(path).substr(8191));
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      EXPECT_FALSE(logged("save EEPROM completed"));
      EXPECT_EQ(read_file(path), "an earlier backup") << "no file that looks like a backup";
      EXPECT_EQ(dialogs.texts(),
                std::vector<std::string>{"EEPROM not saved: 4 reads of the EEPROM did not give the same data "
                                         "twice, so no backup could be proven. The connection to the device "
                                         "loses or repeats datagrams; try again, closer to the device if you can."});
    }
  }
}

// Read replies carry no block number: a repeated reply must not be taken
// for the next block, whether the blocks differ or read the same (erased
// EEPROM), so a repeat costs no extra read.
TEST_F(Eeprom, a_repeated_read_reply_is_not_taken_for_the_next_block) {
  sim::SimDevice& d = start_with_device();
  const std::string path = folder.file("repeat.epb");
  for (const bool erased : {false, true}) {
    SCOPED_TRACE(erased ? "erased EEPROM" : "a pattern in the EEPROM");
    if (erased) std::fill(d.eeprom().begin(), d.eeprom().end(), std::uint8_t{0xFF});
    tool->log().clear();
    network.clear_sent();
    save_to(path);
    // Armed after the dialog is answered, so the duplicates hit this transfer's first three read
    // replies.
    network.reply_faults().duplicate_next(3);  // the replies to blocks 0, 1 and 2
    clock.advance(1000);
    EXPECT_EQ(log().back(), "save EEPROM completed");
    // Exactly 32 reads: a repeated reply led to no extra pass in either the patterned or the
    // erased EEPROM.
    EXPECT_EQ(sent_of(cmd::EepromRead).size(), 32u) << "no read more than the verification";
    EXPECT_EQ(read_file(path).substr(0, 8191), image_of(d).substr(0, 8191));
  }
}

// A restore is proven by reading it back: a block the device acknowledged
// but did not store is written again, alone; one it never stores fails the
// restore after kMaxEepromWrites write passes.
TEST_F(Eeprom, a_restore_writes_again_what_reads_back_differently) {
  sim::SimDevice& d = start_with_device();
  struct Case {
    const char* what;
    // How many writes of block 5 the device acknowledges without storing.
    int lost_writes;  // of block 5
    std::size_t writes;
    bool restored;
  };
  const std::vector<Case> cases = {
      {"block 5 lost once", 1, 17, true},
      {"block 5 never stored", 1000, 18, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_pattern(d.eeprom(), 0);
    std::string file = image_of(d);
    fill_pattern(std::span(reinterpret_cast<std::uint8_t*>(file.data()) + 6, kImage - 6), 99);
    const std::string path = folder.file("restore.epb");
    write_file(path, file);
    int lost = 0;
    // Address 2554 is block 5 (512 × 5 - 6). Its first lost_writes writes are acknowledged with
    // status 0 but not stored; with lost_writes 1, the first write is dropped (lost 0 < 1) and the
    // second stored.
    d.set_command_handler(cmd::EepromWrite, [&lost, &c](sim::SimDevice& dev, const sim::Request& r) {
      const auto data = r.bytes.subspan(15, r.word_at(13));
      if (r.word_at(11) != 2554 || lost++ >= c.lost_writes)
        std::copy(data.begin(), data.end(), dev.eeprom().begin() + r.word_at(11));
      return sim::SimDevice::Replies{dev.status_reply(cmd::EepromWrite, 0)};
    });
    dialogs.boxes.clear();
    tool->log().clear();
    network.clear_sent();
    restore_from(path);
    clock.advance(1000);
    const auto writes = sent_of(cmd::EepromWrite);
    ASSERT_EQ(writes.size(), c.writes);
    // Every write after the first 16 goes to block 5 alone, not the whole image again.
    for (std::size_t i = 16; i < writes.size(); ++i) EXPECT_EQ(word_at(writes[i].bytes, 11), 2554) << "block 5 alone";
    EXPECT_TRUE(logged("Verifying the EEPROM restore: reading the EEPROM back..."));
    EXPECT_TRUE(logged("1 of 16 blocks read back differ from the file: writing them again..."));
    EXPECT_FALSE(engine().busy());
    if (c.restored) {
      EXPECT_EQ(log().back(), "restore EEPROM completed");
      EXPECT_EQ(as_text(d.eeprom().first(8185)), file.substr(6, 8185));
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      EXPECT_FALSE(logged("restore EEPROM completed"));
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text.rfind("EEPROM restore failed: after 3 writes the device's EEPROM could not "
                                            "be shown to hold " + path + " (1 of 16 blocks read back differ).", 0),
                0u)
          << dialogs.boxes[0].text;
    }
  }
}

}  // namespace
}  // namespace tvk::test
