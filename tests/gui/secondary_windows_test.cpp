// TForm1 "Read/Write IO Ports" and the wait splash Teeprom_splash.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "recording_logic.h"

namespace tvk::test {
namespace {

using Calls = std::vector<std::string>;

// logic is declared before dialog, so the dialog is destroyed first while the logic it was built
// with still exists.
class IoPortsDialogTest : public ::testing::Test {
 protected:
  RecordingLogic logic;
  TForm1 dialog{logic};
};

TEST_F(IoPortsDialogTest, HasItsControlsHiddenAtStart) {
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.objectName(), QStringLiteral("TForm1"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Read/Write IO Ports"));
  EXPECT_GE(dialog.width(), 318);
  EXPECT_GE(dialog.height(), 79);
  // Equal minimum and maximum sizes keep the dialog from being resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a dialog border does not resize";

  QComboBox* port = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
  ASSERT_NE(port, nullptr);
  QStringList items;
  for (int i = 0; i < port->count(); ++i) items << port->itemText(i);
  EXPECT_EQ(items, (QStringList{"P0", "P1", "P2", "P3"}));
  EXPECT_EQ(port->currentIndex(), 0);

  // Bit n lives in CheckBox(n+1) and is labelled with the digit n; for example, bit 0 is CheckBox1
  // labelled "0".
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    QCheckBox* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(bit + 1));
    ASSERT_EQ(box, dialog.bit_box(bit));
    EXPECT_EQ(box->text(), QString::number(bit));
    EXPECT_FALSE(box->isChecked());
  }
  // Auto-Write follows the eight bit boxes as CheckBox9.
  EXPECT_EQ(dialog.auto_write_box()->objectName(), QStringLiteral("CheckBox9"));
  EXPECT_EQ(dialog.auto_write_box()->text(), QStringLiteral("Auto-Write"));
  // The "&" in each caption marks its keyboard mnemonic.
  const std::pair<const char*, const char*> buttons[] = {{"Button1", "&Read"}, {"Button2", "&Write"}, {"Button3", "&Close"}};
  for (const auto& [name, caption] : buttons) {
    auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), QString::fromLatin1(caption));
  }
}

TEST_F(IoPortsDialogTest, BitsRunFromSevenOnTheLeftToZeroOnTheRightAndNothingIsClipped) {
  dialog.show();
  // Each higher bit sits further left, so bit 7 is leftmost and bit 0 rightmost.
  for (int bit = 1; bit < 8; ++bit)
    EXPECT_LT(dialog.bit_box(bit)->x(), dialog.bit_box(bit - 1)->x()) << "bit " << bit;
  // Every visible child must lie inside the dialog and be at least as wide as its minimum size
  // hint; child windows are skipped.
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(dialog.rect().contains(w->geometry()));
    EXPECT_GE(w->width(), w->minimumSizeHint().width());
  }
  dialog.hide();
}

TEST_F(IoPortsDialogTest, DigitKeysToggleTheirBitWhereverTheFocusIs) {
  dialog.show();
  dialog.port_box()->setFocus();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Calls expected;
  };
  // Pressing 4 twice sets and then clears CheckBox5, each time reporting the check and then the
  // command. Keypad 0 acts like 0. The digit 8 has no bit, and Ctrl+3 is ignored.
  const Case cases[] = {
      {Qt::Key_4, Qt::NoModifier, {"check:TForm1.CheckBox5=1", "command:TForm1.CheckBox5"}},
      {Qt::Key_4, Qt::NoModifier, {"check:TForm1.CheckBox5=0", "command:TForm1.CheckBox5"}},
      {Qt::Key_0, Qt::KeypadModifier, {"check:TForm1.CheckBox1=1", "command:TForm1.CheckBox1"}},
      {Qt::Key_7, Qt::NoModifier, {"check:TForm1.CheckBox8=1", "command:TForm1.CheckBox8"}},
      {Qt::Key_8, Qt::NoModifier, {}},
      {Qt::Key_3, Qt::ControlModifier, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QTest::keyClick(dialog.port_box(), c.key, c.modifiers);
    EXPECT_EQ(logic.take(), c.expected);
  }
  // Focus stays on the port list, yet its index is still 0, because the digit keys are consumed
  // before the list sees them.
  EXPECT_EQ(dialog.port_box()->currentIndex(), 0) << "the digits never reach the port list";
  dialog.hide();
}

TEST_F(IoPortsDialogTest, PortChoiceAndClosingAreForwarded) {
  dialog.show();
  dialog.port_box()->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, so it is emitted here as a user's choice would. The
  // logic receives the item text, "P2".
  emit dialog.port_box()->activated(2);
  EXPECT_EQ(logic.take(), Calls{"edit:TForm1.ComboBox1=P2"});

  dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  EXPECT_EQ(logic.take(), Calls{"command:TForm1.Button1"});

  // Escape and the title bar close the dialog like "&Close".
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Escape reports the same command as the Close button, Button3, and hides the dialog.
  EXPECT_EQ(logic.take(), Calls{"command:TForm1.Button3"});
  EXPECT_FALSE(dialog.isVisible());
}

TEST(EepromSplash, BorderlessWithItsTextHiddenAtStart) {
  Teeprom_splash splash;
  EXPECT_FALSE(splash.isVisible());
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(splash.size(), QSize(268, 37));

  auto* bevel = splash.findChild<QFrame*>(QStringLiteral("Bevel1"));
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(bevel->geometry(), QRect(4, 4, 261, 29));
  auto* text = splash.findChild<QLabel*>(QStringLiteral("Label1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Formatting EEprom, please wait"));
  EXPECT_EQ(text->pos(), QPoint(12, 12));
  EXPECT_TRUE(text->font().bold());
  // The label's text must end at or before the x position where the dots begin.
  EXPECT_LE(text->x() + text->fontMetrics().horizontalAdvance(text->text()), splash.dots()->x())
      << "the text ends before the dots start";
  EXPECT_EQ(splash.dots()->pos(), QPoint(236, 12));
  EXPECT_TRUE(splash.dots()->font().bold());
  EXPECT_GE(splash.dots()->width(), splash.dots()->fontMetrics().horizontalAdvance(QStringLiteral("....")));
  // The dot timer runs from construction, stepping every 500 ms.
  EXPECT_TRUE(splash.timer()->isActive());
  EXPECT_EQ(splash.timer()->interval(), 500);
}

// Starting from "...", each step adds a dot up to "....", then clears to "" and counts up again,
// five states in all. Showing the splash again does not restart the cycle.
TEST(EepromSplash, DotsRunThroughFiveStatesAndAreNotResetWhenShownAgain) {
  Teeprom_splash splash;
  QStringList seen{splash.dots()->text()};
  for (int i = 0; i < 5; ++i) {
    splash.Timer1Timer();
    seen << splash.dots()->text();
  }
  EXPECT_EQ(seen, (QStringList{"...", "....", "", ".", "..", "..."}));
  splash.Timer1Timer();
  splash.show();
  splash.hide();
  splash.show();
  // One step past "..." gives "....", and the show, hide and show in between left that state
  // unchanged.
  EXPECT_EQ(splash.dots()->text(), QStringLiteral("...."));
  splash.hide();
}

}  // namespace
}  // namespace tvk::test
