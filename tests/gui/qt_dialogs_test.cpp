// QtDialogs: boxes open without blocking, show their text as plain text and
// answer through their callbacks; the save dialog offers the request's
// filter and remembers the name chosen last; the recording mode shows
// nothing.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <gtest/gtest.h>

#include "app/gui/qt_dialogs.h"

namespace tvk::test {
namespace {

// Returns the first visible top-level widget of type T, or nullptr. The dialogs open without
// blocking and hand back no pointer, so this is how the tests reach them.
template <typename T>
T* open_top_level() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

// Delivers pending deferred deletions, so a widget scheduled with deleteLater is really destroyed
// and a QPointer to it becomes null.
void drain_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class QtDialogsTest : public ::testing::Test {
 protected:
  // Closes any dialog a failed assertion left open, so the next test's open_top_level cannot pick
  // up a stale box, then destroys whatever closing scheduled for deletion.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) w->close();
    drain_deletes();
  }
  QtDialogs dialogs;
};

TEST_F(QtDialogsTest, MessageBoxOpensWithoutBlockingAsPlainTextAndGoesAwayWhenClosed) {
  struct Case {
    BoxIcon icon;
    QMessageBox::Icon shown;
  };
  for (const Case& c : {Case{BoxIcon::Error, QMessageBox::Critical}, Case{BoxIcon::Information, QMessageBox::Information},
                        Case{BoxIcon::Question, QMessageBox::Question}}) {
    // The icon's number labels any failure inside this pass of the loop.
    SCOPED_TRACE(static_cast<int>(c.icon));
    // Returning here at all shows that no nested event loop was entered.
    dialogs.message_box(c.icon, "Config Saved", "Config saved!\r\nRelease Jumper and reboot the <b>Device</b>!");
    QPointer<QMessageBox> box = open_top_level<QMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon(), c.shown);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Config Saved"));
    // The "\r\n" passed in is shown as "\n", while the "<b>" tags stay literal text.
    EXPECT_EQ(box->text(), QStringLiteral("Config saved!\nRelease Jumper and reboot the <b>Device</b>!"));
    // Plain text format keeps "<b>Device</b>" from being rendered as bold markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    box->button(QMessageBox::Ok)->click();
    drain_deletes();
    // Without drain_deletes the deferred deletion would not have run yet, and the QPointer would
    // still be set.
    EXPECT_FALSE(box) << "a closed box is deleted";
  }
}

// Opens each kind of box twice. With BoxOwner::None it has no parent and is not modal; with
// BoxOwner::MainWindow it is a child of the widget given to set_parent and is application modal.
TEST_F(QtDialogsTest, ABoxOrQuestionWithoutOwnerHasNoParentAndLeavesTheWindowUsable) {
  QWidget window;
  // This widget becomes the parent of every box opened with BoxOwner::MainWindow.
  dialogs.set_parent(&window);
  bool closed = false;
  bool answered = false;
  struct Case {
    const char* what;
    std::function<void(BoxOwner)> open;
  };
  // The callbacks set closed and answered, which are checked once all three cases have run.
  const std::vector<Case> cases = {
      {"message box", [&](BoxOwner o) { dialogs.message_box(BoxIcon::Information, "YOQ Conf", "about", o); }},
      {"box waited for",
       [&](BoxOwner o) { dialogs.message_box_then(BoxIcon::Error, "ERROR", "refused", o, [&] { closed = true; }); }},
      {"question", [&](BoxOwner o) { dialogs.ask_yes_no("Format EEProm", "Sure?", o, [&](bool) { answered = true; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open(BoxOwner::None);
    QPointer<QMessageBox> box = open_top_level<QMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    box->close();
    drain_deletes();
    c.open(BoxOwner::MainWindow);
    // An owned box is a child of the window, so it is found through the window rather than among
    // the top-level widgets.
    QMessageBox* owned = window.findChild<QMessageBox*>();
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->windowModality(), Qt::ApplicationModal);
    owned->close();
    drain_deletes();
  }
  // message_box_then's callback ran for a box closed by close() rather than by a button.
  EXPECT_TRUE(closed) << "a box without owner still says when it is closed";
  EXPECT_TRUE(answered);

  // Over a modal window (the wait splash), a box without owner would be
  // blocked by it: it is modal itself then, the one that takes input.
  QWidget splash;
  // Marking the splash application modal before showing it makes it the active modal widget, which
  // the next assertion confirms.
  splash.setWindowModality(Qt::ApplicationModal);
  splash.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &splash);
  dialogs.message_box_then(BoxIcon::Error, "ERROR", "Deleting EEProm failed (Error)!", BoxOwner::None, [] {});
  QMessageBox* over = nullptr;
  // Keeps the last visible box found rather than the first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) over = b;
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->parentWidget(), nullptr);
  // The parentless box has itself become the active modal widget, so it, not the splash, receives
  // input.
  EXPECT_EQ(QApplication::activeModalWidget(), over);
  over->close();
  splash.close();
}

// Covers the three ways of answering a yes/no question: Yes, No and Escape. Each must reach the
// callback exactly once, with Escape giving false.
TEST_F(QtDialogsTest, YesNoQuestionAnswersOnceThroughItsCallback) {
  struct Case {
    const char* what;
    std::function<void(QMessageBox*)> answer;
    bool yes;
  };
  const Case cases[] = {
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
      {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> answers;
    dialogs.ask_yes_no("Format EEProm", "Would you really like to Format all EEprom content?",
                       [&](bool yes) { answers.push_back(yes); });
    // The callback has not run yet, which shows ask_yes_no returned before any answer was given.
    EXPECT_TRUE(answers.empty()) << "the question does not wait for its answer";
    QMessageBox* box = open_top_level<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Format EEProm"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    c.answer(box);
    drain_deletes();
    // A vector of exactly one element shows the callback ran once, not twice, for a single answer.
    EXPECT_EQ(answers, std::vector<bool>{c.yes});
  }
}

// Escape must give Cancel and Return must give Yes. Each of the five answers must reach the
// callback once, and the box must then be deleted.
TEST_F(QtDialogsTest, YesNoCancelQuestionIsAMessageBoxAScreenReaderReadsAndAnswersOnce) {
  using Choice = UserDialogs::Choice;
  struct Case {
    const char* what;
    std::function<void(QMessageBox*)> answer;
    Choice choice;
  };
  const Case cases[] = {
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, Choice::Yes},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, Choice::No},
      {"Cancel", [](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, Choice::Cancel},
      {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Choice::Cancel},
      {"Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, Choice::Yes},
  };
  // The "\r\n\r\n" in the request becomes "\n\n" in the text the box shows.
  const std::string text = "Save the EEPROM of the device 02:00:00:00:01:31 before the EEPROM format?\r\n\r\n"
                           "Yes: save it to /tmp/eeprom.epb first.";
  const QString shown = QStringLiteral(
      "Save the EEPROM of the device 02:00:00:00:01:31 before the EEPROM format?\n\nYes: save it to /tmp/eeprom.epb first.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Choice> answers;
    dialogs.ask_yes_no_cancel("Save EEProm", text, [&](Choice choice) { answers.push_back(choice); });
    EXPECT_TRUE(answers.empty()) << "the question does not wait for its answer";
    QPointer<QMessageBox> box = open_top_level<QMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Save EEProm"));
    EXPECT_EQ(box->text(), shown);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // The caption becomes the accessible name and the shown text the accessible description.
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Save EEProm"));
    EXPECT_EQ(box->accessibleDescription(), shown);
    c.answer(box);
    drain_deletes();
    EXPECT_EQ(answers, std::vector<Choice>{c.choice});
    EXPECT_FALSE(box) << "a closed box is deleted";
  }

  // Recorded, it waits for the test's answer.
  dialogs.set_record_only(true);
  std::vector<Choice> answers;
  dialogs.ask_yes_no_cancel("Save EEProm", text, [&](Choice choice) { answers.push_back(choice); });
  EXPECT_EQ(open_top_level<QMessageBox>(), nullptr);
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.calls()[0].kind, QtDialogs::Call::Kind::YesNoCancel);
  EXPECT_EQ(dialogs.calls()[0].text, text);
  // answer_yes_no_cancel hands the choice to the one pending callback and returns true. With
  // nothing pending it returns false and changes nothing.
  EXPECT_TRUE(dialogs.answer_yes_no_cancel(Choice::No));
  EXPECT_FALSE(dialogs.answer_yes_no_cancel(Choice::Yes)) << "nothing left to answer";
  EXPECT_EQ(answers, std::vector<Choice>{Choice::No});
}

TEST_F(QtDialogsTest, SaveDialogOffersTheLogfileFilterAndRemembersTheChosenName) {
  // "logfile" is the request's name, which record mode logs as the call's text. "Logfile", "*.txt"
  // and "txt" make up the filter "Logfile (*.txt)" and the default suffix.
  const UserDialogs::FileRequest request{"logfile", "Logfile", "*.txt", "txt", {}, {}};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  std::vector<std::optional<std::string>> results;
  auto record = [&](std::optional<std::string> path) { results.push_back(std::move(path)); };

  dialogs.choose_save_file(request, record);
  QFileDialog* dialog = open_top_level<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Logfile (*.txt)")});
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("txt"));
  // The overwrite confirmation is left on, so choosing an existing file asks before replacing it.
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_TRUE(dialog->isModal());
  EXPECT_TRUE(results.empty());
  const QString chosen = dir.filePath(QStringLiteral("service.txt"));
  dialog->selectFile(chosen);
  // Accepting with service.txt selected reports that path once through the callback.
  QMetaObject::invokeMethod(dialog, &QDialog::accept);
  drain_deletes();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].has_value());
  // The reported path uses the platform's native separators, so it is compared with the native
  // form of the chosen path.
  EXPECT_EQ(QString::fromStdString(*results[0]), QDir::toNativeSeparators(chosen));

  // The next dialog of the run starts with that name; cancelling reports nothing chosen.
  EXPECT_EQ(dialogs.next_save_name(request), chosen);
  dialogs.choose_save_file(request, record);
  dialog = open_top_level<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  // Only the file name is compared, which leaves out how the dialog spells the folder.
  EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("service.txt"));
  dialog->reject();
  drain_deletes();
  ASSERT_EQ(results.size(), 2u);
  // Rejecting the dialog reports std::nullopt, a second result after the accepted one.
  EXPECT_FALSE(results[1].has_value());
  EXPECT_EQ(dialogs.next_save_name(request), chosen) << "a cancel does not forget the name";
}

// Record-only mode logs four calls in the order made and opens no windows. Pending questions are
// answered later, and the answers reach their callbacks in the order given.
TEST_F(QtDialogsTest, RecordingModeShowsNothingAndAnswersOnRequest) {
  dialogs.set_record_only(true);
  const UserDialogs::FileRequest request{"logfile", "Logfile", "*.txt", "txt", {}, {}};
  std::vector<std::string> events;
  // error_box is logged as a message box with the Error icon and the caption "ERROR".
  dialogs.error_box("Config not saved (Timeout)!");
  dialogs.ask_yes_no("Restore Fab Settings", "Would you really like restore Fabrique default settings ?",
                     [&](bool yes) { events.push_back(yes ? "yes" : "no"); });
  dialogs.choose_save_file(request, [&](std::optional<std::string> p) { events.push_back(p.value_or("cancel")); });
  dialogs.shell_open("http://127.0.0.1:8080/");

  EXPECT_EQ(open_top_level<QMessageBox>(), nullptr);
  EXPECT_EQ(open_top_level<QFileDialog>(), nullptr);
  ASSERT_EQ(dialogs.calls().size(), 4u);
  using K = QtDialogs::Call::Kind;
  EXPECT_EQ(dialogs.calls()[0].kind, K::MessageBox);
  EXPECT_EQ(dialogs.calls()[0].icon, BoxIcon::Error);
  EXPECT_EQ(dialogs.calls()[0].caption, "ERROR");
  EXPECT_EQ(dialogs.calls()[0].text, "Config not saved (Timeout)!");
  EXPECT_EQ(dialogs.calls()[1].kind, K::YesNo);
  EXPECT_EQ(dialogs.calls()[2].kind, K::SaveFile);
  EXPECT_EQ(dialogs.calls()[2].text, "logfile");
  EXPECT_EQ(dialogs.calls()[3].kind, K::ShellOpen);
  EXPECT_EQ(dialogs.calls()[3].text, "http://127.0.0.1:8080/");

  // No callback runs until an answer is supplied.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(dialogs.answer_yes_no(false));
  EXPECT_TRUE(dialogs.answer_save_file(std::string("/tmp/x.txt")));
  // The single yes/no question was already answered, so this answer has no callback to reach and
  // returns false.
  EXPECT_FALSE(dialogs.answer_yes_no(true)) << "nothing left to answer";
  EXPECT_EQ(events, (std::vector<std::string>{"no", "/tmp/x.txt"}));
  // A path supplied in record mode is remembered just like one chosen in the dialog.
  EXPECT_EQ(dialogs.next_save_name(request), QStringLiteral("/tmp/x.txt"));
}

}  // namespace
}  // namespace tvk::test
