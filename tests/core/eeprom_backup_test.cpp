// The EEPROM backup before a firmware update, a reset to factory settings
// and an EEPROM format: offered only once the command is confirmed (its own
// question answered Yes, its image chosen and accepted), the one question
// with three answers, the dated file per device that never replaces an
// earlier one, a failed backup stopping the command, a selection that
// changes while a question or the backup is open, and the older program,
// which asks nothing of the kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/core/eeprom_backup.h"
#include "platform/utf8_path.h"
#include "tests/core/tool_fixture.h"

namespace tvk::test {
namespace {

using B = ControlBoard;
using Choice = UserDialogs::Choice;

const CalendarDate kDay{12, 12, 2026};
const Mac kFirst{2, 0, 0, 0, 0, 1};
// Time enough for a verified backup or restore of the pattern below, whose
// blocks 1 to 14 read the same: a block that reads like the one before is
// taken after a short wait for its own reply, twice per transfer.
constexpr std::uint32_t kBackupMs = 1000;
const std::string kFirstName = "eeprom-02-00-00-00-00-01-2026-12-12.epb";

struct Harm {
  ControlId item;
  std::string what;         // as the question and the log name it
  bool opens_file_dialog;   // the firmware update; the others ask Yes/No
  std::uint8_t code;        // the command's own request
};
const std::vector<Harm> kHarms = {
    {&B::FirmwareUpdate1, "firmware update", true, cmd::FirmwarePrepare},
    {&B::FirmwareUpdate2, "firmware update", true, cmd::FirmwarePrepare},
    {&B::DeleteEEProm2, "reset to factory settings", false, cmd::FactoryReset},
    {&B::FormatEEProm1, "reset to factory settings", false, cmd::FactoryReset},
    {&B::FormarEEProm1, "EEPROM format", false, cmd::FormatEeprom},
};

class Backup : public ToolFixture {
 protected:
  void SetUp() override { write_settings("[Options]\nfeatures=32768\n"); }

  // Boot-loader devices with a pattern in their EEPROM, found; the first
  // one selected.
  void start_with_devices(int count = 1) {
    for (int n = 1; n <= count; ++n) {
      sim::SimDevice& d = add(device(4, 49, true, static_cast<std::uint8_t>(n)));
      for (std::size_t i = 0; i < d.eeprom().size(); ++i)
        d.eeprom()[i] = static_cast<std::uint8_t>(i * 7 + n);
    }
    start_and_search();
    tool->set_today([] { return kDay; });
    tool->set_backup_folder(backup_folder);
    network.clear_sent();
  }

  std::string in_backups(const std::string& name) const { return backup_folder + "/" + name; }

  std::size_t sent_of(std::uint8_t command) const {
    std::size_t n = 0;
    for (const auto& s : network.sent())
      if (s.bytes.size() > 4 && s.bytes[4] == command) ++n;
    return n;
  }
  // The command's own first dialog: the firmware file dialog or its question.
  std::size_t own_dialogs() const { return dialogs.open_requests.size() + dialogs.questions.size(); }
  void close_own_dialog() {
    if (dialogs.file_dialog_open()) dialogs.answer_file(std::nullopt);
    if (dialogs.question_open()) dialogs.answer_question(false);
  }
  // Confirms the command: Yes to its question, or an image the device takes
  // (service mode takes any) in its file dialog.
  void confirm_own_dialog() {
    if (dialogs.file_dialog_open()) dialogs.answer_file(firmware_image());
    if (dialogs.question_open()) dialogs.answer_question(true);
  }
  // The same, queued before the command: the answers come from the event loop.
  void queue_confirmation() {
    dialogs.answers.push_back(true);
    dialogs.open_paths.push_back(firmware_image());
  }
  std::string firmware_image() {
    const std::string path = folder.file("fw.bin");
    write_file(path, std::string(700, 'f'));
    return path;
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(platform::path_from_utf8(backup_folder)))
      names.push_back(platform::utf8_from_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  // What a save of the device writes: its MAC, then EEPROM 0 to 8184.
  std::string image_head(const Mac& mac) {
    const sim::SimDevice* d = network.find_device(mac);
    std::string head(mac.begin(), mac.end());
    head.append(reinterpret_cast<const char*>(d->eeprom().data()), 8185);
    return head;
  }

  TempDir backups_dir;
  std::string backup_folder = platform::utf8_from_path(backups_dir.path());
};

TEST_F(Backup, each_harmful_command_asks_its_own_question_first_then_offers_the_backup) {
  start_with_devices();
  int written = 0;
  for (const Harm& h : kHarms) {
    for (const Choice choice : {Choice::Yes, Choice::No, Choice::Cancel}) {
      SCOPED_TRACE(std::string(control_name(h.item)) + ", answer " + std::to_string(static_cast<int>(choice)));
      dialogs.reset();
      tool->log().clear();
      network.clear_sent();
      // The earlier backups of the day are kept: the next one gets the next number.
      const std::string path =
          in_backups(written == 0 ? kFirstName
                                  : "eeprom-02-00-00-00-00-01-2026-12-12-" + std::to_string(written + 1) + ".epb");

      tool->command(h.item);
      EXPECT_TRUE(dialogs.choices.empty()) << "the command's own question comes first";
      if (h.opens_file_dialog) {
        ASSERT_EQ(dialogs.open_requests.size(), 1u);
        EXPECT_EQ(dialogs.open_requests[0].pattern, "*.bin");
      } else {
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_NE(dialogs.questions[0].caption, "Save EEProm");
      }
      confirm_own_dialog();

      ASSERT_EQ(dialogs.choices.size(), 1u);
      EXPECT_EQ(dialogs.choices[0].caption, "Save EEProm");
      EXPECT_EQ(dialogs.choices[0].text,
                "Save the EEPROM of the device 02:00:00:00:00:01 before the " + h.what + "?\r\n\r\n" +
                    "Yes: save it to " + path + " first.\r\nNo: go on without a backup.\r\nCancel: do nothing.");
      EXPECT_TRUE(network.sent().empty()) << "nothing before the offer's answer";

      const std::string before = image_head(kFirst);
      ASSERT_TRUE(dialogs.answer_choice(choice));
      if (choice == Choice::Yes) {
        EXPECT_EQ(sent_of(h.code), 0u) << "the command waits for the backup";
        clock.advance(kBackupMs);
        EXPECT_EQ(sent_of(cmd::EepromRead), 32u) << "the EEPROM read, then read again to verify it";
        EXPECT_EQ(read_file(path).substr(0, 8191), before);
        EXPECT_TRUE(logged("EEPROM backup written to " + path));
        ++written;
      } else {
        clock.advance(200);
        EXPECT_EQ(sent_of(cmd::EepromRead), 0u);
      }
      EXPECT_EQ(backups().size(), static_cast<std::size_t>(written));
      EXPECT_TRUE(dialogs.boxes.empty());
      // The command as it runs without a backup, and no question again.
      EXPECT_EQ(sent_of(h.code), choice == Choice::Cancel ? 0u : 1u);
      EXPECT_EQ(own_dialogs(), 1u);
      EXPECT_EQ(dialogs.choices.size(), 1u);
      clock.advance(70000);  // whatever the command started has ended
    }
  }
}

// Declining the command itself costs nothing: the backup is never offered,
// whatever answer to it might have been ready.
TEST_F(Backup, a_command_that_is_not_confirmed_offers_no_backup) {
  struct Case {
    ControlId item;
    const char* what;
    std::function<void(ScriptedDialogs&, const std::string& image)> decline;
  };
  const std::vector<Case> cases = {
      {&B::FormarEEProm1, "No to the format", [](ScriptedDialogs& d, const std::string&) { d.answer_question(false); }},
      {&B::DeleteEEProm2, "No to the reset", [](ScriptedDialogs& d, const std::string&) { d.answer_question(false); }},
      {&B::FirmwareUpdate1, "the file dialog cancelled",
       [](ScriptedDialogs& d, const std::string&) { d.answer_file(std::nullopt); }},
      {&B::FirmwareUpdate1, "a file that cannot be opened",
       [](ScriptedDialogs& d, const std::string& image) { d.answer_file(image + ".missing"); }},
      {&B::FirmwareUpdate2, "an empty image",
       [](ScriptedDialogs& d, const std::string& image) {
         write_file(image, "");
         d.answer_file(image);
       }},
  };
  start_with_devices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.reset();
    dialogs.every_choice = Choice::Yes;  // would cost a backup if asked
    network.clear_sent();
    tool->command(c.item);
    c.decline(dialogs, firmware_image());
    clock.advance(500);
    EXPECT_TRUE(dialogs.choices.empty());
    EXPECT_TRUE(network.sent().empty());
    EXPECT_TRUE(backups().empty());
  }
}

// Yes: the image in the file is the one from before the command, which
// then runs to its end as it always did.
TEST_F(Backup, the_backup_holds_the_eeprom_from_before_the_reset) {
  start_with_devices();
  const std::string before = image_head(kFirst);
  dialogs.choice_answers.push_back(Choice::Yes);
  dialogs.answers.push_back(true);
  tool->command(&B::DeleteEEProm2);
  clock.advance(kBackupMs);
  EXPECT_EQ(sent_of(cmd::FactoryReset), 1u);
  EXPECT_TRUE(logged("EEProm sucessfully deleted!"));
  EXPECT_FALSE(board().Teeprom_splash.shown);
  const std::string path = in_backups(kFirstName);
  EXPECT_EQ(read_file(path).substr(0, 8191), before);

  // The backup goes where the last EEPROM image went from now on, and a
  // restore from it names the file.
  tool->log().clear();
  dialogs.open_paths.push_back(path);
  tool->command(&B::WriteEEProm1);
  clock.advance(kBackupMs);
  EXPECT_TRUE(logged("Restoring the EEPROM from " + path));
  EXPECT_EQ(log().back(), "restore EEPROM completed");
  EXPECT_EQ(image_head(kFirst), before);
}

TEST_F(Backup, a_failed_backup_stops_the_command) {
  struct Case {
    const char* what;
    std::function<void(sim::SimDevice&)> device;
    std::string folder;  // "" for the test's folder
    std::string box_starts;
  };
  const std::vector<Case> cases = {
      {"the device stays silent", [](sim::SimDevice& d) { d.switches().no_answer.insert(cmd::EepromRead); }, "",
       "'read EEprom' caused Timeout!"},
      {"the device reports an error", [](sim::SimDevice& d) { d.switches().answer_status[cmd::EepromRead] = 3; },
       "", "EEPROM not saved: the device reported an error"},
      {"the folder does not exist", [](sim::SimDevice&) {}, "missing/deeper", "EEPROM not saved: Cannot "},
      // Last: the handler stays.
      {"the reads never agree",
       [](sim::SimDevice& d) {
         d.set_command_handler(cmd::EepromRead, [](sim::SimDevice& dev, const sim::Request& r) {
           if (r.word_at(11) == 0) ++dev.eeprom()[100];  // a byte that changes with every read
           sim::Bytes reply = dev.start_reply(cmd::EepromRead);
           const auto data = dev.eeprom().subspan(r.word_at(11), r.word_at(13));
           reply.insert(reply.end(), data.begin(), data.end());
           return sim::SimDevice::Replies{sim::SimDevice::seal(std::move(reply))};
         });
       },
       "", "EEPROM not saved: 4 reads of the EEPROM did not give the same data twice"},
  };
  start_with_devices();
  sim::SimDevice& d = *network.find_device(kFirst);
  for (const Case& c : cases) {
    for (const Harm& h : {kHarms[0], kHarms[2], kHarms[4]}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::string(control_name(h.item)));
      d.switches() = {};
      c.device(d);
      tool->set_backup_folder(c.folder.empty() ? backup_folder : in_backups(c.folder));
      dialogs.reset();
      tool->log().clear();
      network.clear_sent();

      dialogs.choice_answers.push_back(Choice::Yes);
      tool->command(h.item);
      confirm_own_dialog();
      clock.advance(2000);  // past the timeout of the save
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
      EXPECT_EQ(dialogs.boxes[0].text.rfind(c.box_starts, 0), 0u) << dialogs.boxes[0].text;
      EXPECT_TRUE(logged("The " + h.what + " was not started: the EEPROM backup failed."));
      EXPECT_EQ(own_dialogs(), 1u) << "the command asked once and did not go on";
      EXPECT_EQ(sent_of(cmd::FactoryReset) + sent_of(cmd::FormatEeprom) + sent_of(cmd::FirmwarePrepare), 0u);
      EXPECT_TRUE(backups().empty());
    }
  }
}

TEST_F(Backup, the_file_is_named_after_the_device_and_the_day_and_replaces_nothing) {
  struct Name {
    Mac mac;
    CalendarDate date;
    std::string name;
  };
  for (const Name& n : {Name{{0x02, 0x00, 0x00, 0x00, 0x01, 0x31}, {12, 12, 2026}, "eeprom-02-00-00-00-01-31-2026-12-12.epb"},
                        Name{{0xAB, 0xCD, 0xEF, 0x0A, 0x0B, 0xFF}, {5, 3, 2007}, "eeprom-AB-CD-EF-0A-0B-FF-2007-03-05.epb"}})
    EXPECT_EQ(dated_backup_name(n.mac, n.date), n.name);

  // A day's earlier backups, and one of the day before, stay untouched.
  write_file(in_backups(kFirstName), "first");
  write_file(in_backups("eeprom-02-00-00-00-00-01-2026-12-12-2.epb"), "second");
  write_file(in_backups("eeprom-02-00-00-00-00-01-2026-12-11.epb"), "yesterday");
  EXPECT_EQ(free_backup_path(backup_folder, kFirst, kDay),
            in_backups("eeprom-02-00-00-00-00-01-2026-12-12-3.epb"));
  EXPECT_EQ(free_backup_path(backup_folder + "/", kFirst, {13, 12, 2026}),
            in_backups("eeprom-02-00-00-00-00-01-2026-12-13.epb"));

  start_with_devices(2);
  dialogs.every_choice = Choice::Yes;
  for (int i = 0; i < 2; ++i) {
    tool->command(&B::FirmwareUpdate1);
    confirm_own_dialog();
    clock.advance(5000);  // the backup, then the update
  }
  tool->list_click(1);
  tool->command(&B::FirmwareUpdate1);
  confirm_own_dialog();
  clock.advance(5000);
  EXPECT_TRUE(dialogs.boxes.empty());
  std::vector<std::string> expected = {kFirstName, "eeprom-02-00-00-00-00-01-2026-12-11.epb",
                                       "eeprom-02-00-00-00-00-01-2026-12-12-2.epb",
                                       "eeprom-02-00-00-00-00-01-2026-12-12-3.epb",
                                       "eeprom-02-00-00-00-00-01-2026-12-12-4.epb",
                                       "eeprom-02-00-00-00-00-02-2026-12-12.epb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(backups(), expected);
  EXPECT_EQ(read_file(in_backups(kFirstName)), "first");
  EXPECT_EQ(read_file(in_backups("eeprom-02-00-00-00-00-01-2026-12-12-2.epb")), "second");
  EXPECT_EQ(read_file(in_backups("eeprom-02-00-00-00-00-01-2026-12-11.epb")), "yesterday");
  EXPECT_EQ(read_file(in_backups("eeprom-02-00-00-00-00-02-2026-12-12.epb")).substr(0, 8191),
            image_head(Mac{2, 0, 0, 0, 0, 2}));
}

TEST_F(Backup, a_device_that_changes_meanwhile_gets_nothing) {
  enum class When { OwnQuestion, Offer, DuringBackup };
  struct Case {
    const char* what;
    Choice choice;
    When when;
    std::function<void()> meanwhile;
    std::string box;
  };
  const std::string another = "Another device has been selected in the meantime. Nothing was sent.";
  auto select_second = [this] { tool->list_click(1); };
  auto search_finds_nothing = [this] {
    network.remove_device(kFirst);
    network.remove_device(Mac{2, 0, 0, 0, 0, 2});
    tool->command(&B::AllDevices1);
    finish_search();
  };
  const std::vector<Case> cases = {
      {"Yes to the reset, another device selected before", Choice::Yes, When::OwnQuestion, select_second, another},
      {"Yes, another device selected", Choice::Yes, When::Offer, select_second, another},
      {"No, another device selected", Choice::No, When::Offer, select_second, another},
      {"Yes, a search found nothing", Choice::Yes, When::Offer, search_finds_nothing,
       "No device selected, please search again!"},
      {"another device selected during the backup", Choice::Yes, When::DuringBackup, select_second, another},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    network.remove_device(kFirst);
    network.remove_device(Mac{2, 0, 0, 0, 0, 2});
    dialogs.reset();
    start_with_devices(2);

    tool->command(&B::DeleteEEProm2);
    ASSERT_TRUE(dialogs.question_open());
    if (c.when == When::OwnQuestion) {
      c.meanwhile();
      network.clear_sent();
      dialogs.answer_question(true);
      EXPECT_TRUE(dialogs.choices.empty()) << "no backup offered for either device";
    } else {
      dialogs.answer_question(true);
      ASSERT_TRUE(dialogs.choice_open());
    }
    if (c.when == When::DuringBackup) {
      dialogs.answer_choice(c.choice);
      clock.advance(3);  // a few blocks in
      c.meanwhile();
      clock.advance(kBackupMs);
      EXPECT_TRUE(logged("EEPROM backup written to " + in_backups(kFirstName))) << "the backup itself is kept";
    } else if (c.when == When::Offer) {
      c.meanwhile();
      network.clear_sent();
      dialogs.answer_choice(c.choice);
      clock.advance(200);
      EXPECT_EQ(sent_of(cmd::EepromRead), 0u);
    }
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back().text, c.box);
    EXPECT_EQ(sent_of(cmd::FactoryReset), 0u);
  }
}

// Where "Save EEProm" could not run now, and in the older program, the
// command asks its own question straight away, as it always did.
TEST_F(Backup, no_offer_where_the_eeprom_cannot_be_saved_now_nor_in_the_older_program) {
  struct Case {
    const char* what;
    const Profile* program;
    bool name_query_pending;
  };
  const std::vector<Case> cases = {
      {"an operation waits for its reply", &tvk_conf_profile(), true},
      {"the older program", &yoq_conf_profile(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    network.remove_device(kFirst);
    sim::SimDevice& d = add(device(c.program == &yoq_conf_profile() ? 3 : 4, 49, true, 1));
    if (c.name_query_pending) d.switches().no_answer.insert(cmd::EepromRead);
    profile = c.program;
    dialogs.reset();
    start_and_search();
    ASSERT_EQ(engine().busy(), c.name_query_pending);

    tool->command(&B::DeleteEEProm2);
    EXPECT_TRUE(dialogs.choices.empty());
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].caption, c.program->reset_question_caption);
    dialogs.answer_question(false);
    tool->command(&B::FirmwareUpdate1);
    EXPECT_TRUE(dialogs.choices.empty());
    EXPECT_EQ(dialogs.open_requests.size(), 1u);
    dialogs.answer_file(std::nullopt);
  }
}

}  // namespace
}  // namespace tvk::test
