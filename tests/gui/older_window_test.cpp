// TMainForm, the older program's window: fixed 629 by 355, the reduced
// group, a percentage gauge, its own menus and no pop-up menu.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/gui/main_window.h"
#include "app/model/command_availability.h"
#include "recording_logic.h"

namespace tvk::test {
namespace {

// Builds the older window over a board that apply_initial_form has first prepared for the same
// menu set. SetUp then clears the logic's record, so each test starts with an empty list of
// forwarded calls.
class OlderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    apply_initial_form(board, yoq_conf_menus());
    window = std::make_unique<TMainForm>(board, log, logic, yoq_conf_menus());
    window->show();
    QCoreApplication::processEvents();
    // Drops whatever calls showing the window recorded, so the first take() in a test returns only
    // the calls that test caused.
    logic.take();
  }
  template <typename T>
  T* find(const char* name) const {
    // findChild returns nullptr when no child of type T carries that object name.
    return window->findChild<T*>(QString::fromLatin1(name));
  }

  // Members are destroyed in reverse order. The window is declared last, so it goes before the
  // board, log and logic it was built from.
  ControlBoard board;
  LogPane log;
  RecordingLogic logic;
  std::unique_ptr<TMainForm> window;
};

TEST_F(OlderWindow, fixed_client_area_and_the_reduced_group) {
  EXPECT_EQ(window->centralWidget()->size(), QSize(629, 355));
  // Equal minimum and maximum sizes pin the window to one size.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window cannot be resized";
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(find<QListWidget>("ListBox1")->size(), QSize(333, 177));
  EXPECT_EQ(find<QListWidget>("ListBox1")->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(find<QCheckBox>("CheckBox1")->text(), QStringLiteral("use HTTP password"));
  EXPECT_EQ(find<QCheckBox>("CheckBox2")->text(), QStringLiteral("TCP/IP-Settings by DHCP"));
  // Each name is streamed into the failure message, so a failure shows which control unexpectedly
  // exists.
  for (const char* absent : {"CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7",
                             "RadioButton1", "RadioButton2", "Label2", "Label7", "CheckBox_fw",
                             "CheckBox_ping", "Splitter1"})
    EXPECT_EQ(window->findChild<QWidget*>(QString::fromLatin1(absent)), nullptr) << absent;
  EXPECT_TRUE(find<QLineEdit>("Edit3")->isReadOnly());
}

TEST_F(OlderWindow, menus_and_the_percentage_gauge) {
  QStringList top;
  for (QAction* a : window->menuBar()->actions()) top << a->text();
  // The "&" in a menu text marks its keyboard mnemonic, so it belongs to the expected text.
  EXPECT_EQ(top, (QStringList{"&Search", "Launch Browser", "Program Device", "&About"}));
  EXPECT_EQ(find<QAction>("DeleteEEProm2")->text(), QStringLiteral("Format EEProm "));
  EXPECT_EQ(find<QAction>("P341")->text(), QStringLiteral("P3.4"));

  // Position 90 of maximum 200 is 90/200 = 0.45, so the gauge's percentage text must read "45%".
  board.ProgressBar1.max = 200;
  board.ProgressBar1.position = 90;
  // touch() marks the board as changed, and processEvents lets the window pick the change up
  // before the gauge is read.
  board.touch();
  QCoreApplication::processEvents();
  auto* gauge = window->findChild<QProgressBar*>("ProgressBar1");
  EXPECT_TRUE(gauge->isTextVisible());
  EXPECT_EQ(gauge->text(), QStringLiteral("45%"));

  // Triggering the action stands in for a menu click, and the logic receives the action's object
  // name as a command.
  window->findChild<QAction*>("Search1")->trigger();
  EXPECT_EQ(logic.take(), std::vector<std::string>{"command:Search1"});
}

}  // namespace
}  // namespace tvk::test
