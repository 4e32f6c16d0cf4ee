// The main window: its controls and menus, their mirroring from the board
// (once per event-loop turn, without feedback), and what user actions hand
// on to the logic.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <functional>
#include <map>

#include "app/core/main_menu.h"
#include "app/gui/device_list.h"
#include "app/gui/log_view.h"
#include "gui_fixture.h"

namespace tvk::test {
namespace {

using Calls = std::vector<std::string>;

std::string name_of(const QObject* o) { return o->objectName().toStdString(); }

// ---------------------------------------------------------------- structure

class MainFormStructure : public MainFormFixture {};

TEST_F(MainFormStructure, EveryControlExistsWithItsClassAndCaption) {
  struct Expected {
    const char* name;
    const char* class_name;
    const char* caption;  // nullptr: not checked
  };
  const Expected controls[] = {
      {"ListBox1", "tvk::DeviceList", nullptr},
      {"CheckBox_fw", "QCheckBox", "endless Firmware Update"},
      {"CheckBox_ping", "QCheckBox", "endless ping loop"},
      {"GroupBox1", "QGroupBox", "Network Configuration"},
      {"Edit2", "QLineEdit", nullptr},
      {"Edit3", "QLineEdit", nullptr},
      {"Edit4", "QLineEdit", nullptr},
      {"Edit5", "QLineEdit", nullptr},
      {"Edit1", "QLineEdit", nullptr},
      {"CheckBox2", "QCheckBox", "TCP/IP-Settings by DHCP"},
      {"CheckBox1", "QCheckBox", "Use HTTP password"},
      {"CheckBox5", "QCheckBox", "Enable IP ACL"},
      {"CheckBox6", "QCheckBox", "TVK serial debug"},
      {"RadioButton1", "QRadioButton", "Auto-Neg."},
      {"RadioButton2", "QRadioButton", "Manual:"},
      {"CheckBox3", "QCheckBox", "10Mbps"},
      {"CheckBox4", "QCheckBox", "100Mbps"},
      {"CheckBox7", "QCheckBox", "FD"},
      {"Label2", "QLabel", "Current link:"},
      {"Label7", "QLabel", nullptr},
      {"Label8", "QLabel", nullptr},
      {"Label9", "QLabel", nullptr},
      {"Memo1", "tvk::LogView", nullptr},
      {"ProgressBar1", "QProgressBar", nullptr},
      {"Splitter1", "QSplitter", nullptr},
  };
  for (const Expected& e : controls) {
    SCOPED_TRACE(e.name);
    QList<QWidget*> matches = window->findChildren<QWidget*>(QString::fromLatin1(e.name));
    matches.removeIf([&](QWidget* w) { return w->window() != window.get(); });  // TForm1's own
    ASSERT_EQ(matches.size(), 1) << "names must be unique in the window";
    QWidget* w = matches.constFirst();
    EXPECT_STREQ(w->metaObject()->className(), e.class_name);
    if (!e.caption) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    EXPECT_EQ(text.toStdString(), e.caption);
  }
}

TEST_F(MainFormStructure, InitialFormState) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Search network devices"));
  EXPECT_TRUE(find<QRadioButton>("RadioButton2")->isChecked());
  EXPECT_FALSE(find<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_TRUE(find<QCheckBox>("CheckBox3")->isChecked());
  EXPECT_FALSE(find<QCheckBox>("CheckBox4")->isChecked());
  EXPECT_TRUE(find<QLineEdit>("Edit3")->isReadOnly());
  EXPECT_FALSE(find<QLineEdit>("Edit2")->isReadOnly());
  EXPECT_EQ(find<QListWidget>("ListBox1")->toolTip(), QStringLiteral("double-click list entry to start Browser"));
  EXPECT_FALSE(io_ports->isVisible());
  EXPECT_FALSE(splash->isVisible());
  auto* memo = find<QPlainTextEdit>("Memo1");
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// Each menu lists the table's entries in the table's order: object name
// per item or submenu, "-" per separator.
std::map<std::string, Calls> expected_menus(const std::vector<MenuEntry>& table) {
  std::map<std::string, Calls> menus;
  for (const MenuEntry& e : table)
    menus[e.parent].push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.name);
  return menus;
}

Calls shown_entries(const QList<QAction*>& actions) {
  Calls out;
  for (const QAction* a : actions) out.push_back(a->isSeparator() ? "-" : name_of(a));
  return out;
}

TEST_F(MainFormStructure, MenusFollowTheTablesInOrder) {
  for (const auto& [parent, entries] : expected_menus(main_menu())) {
    SCOPED_TRACE(parent.empty() ? "menu bar" : parent);
    const QList<QAction*> actions =
        parent.empty() ? window->menuBar()->actions() : find<QMenu>(parent.c_str())->actions();
    EXPECT_EQ(shown_entries(actions), entries);
  }
  for (const auto& [parent, entries] : expected_menus(list_popup_menus())) {
    SCOPED_TRACE(parent);
    QMenu* popup = window->popup_menu(parent);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(name_of(popup), parent);
    EXPECT_EQ(shown_entries(popup->actions()), entries);
  }
}

TEST_F(MainFormStructure, MenuEntriesCarryCaptionShortcutKindAndStartState) {
  std::vector<MenuEntry> all = main_menu();
  all.insert(all.end(), list_popup_menus().begin(), list_popup_menus().end());
  for (const MenuEntry& e : all) {
    if (e.kind == MenuEntry::Kind::Separator) continue;
    SCOPED_TRACE(e.name);
    QAction* action = nullptr;
    if (e.kind == MenuEntry::Kind::Submenu) {
      QMenu* menu = find<QMenu>(e.name.c_str());
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->title().toStdString(), e.caption);
      action = menu->menuAction();
    } else {
      const auto matches = window->findChildren<QAction*>(QString::fromStdString(e.name));
      ASSERT_EQ(matches.size(), 1);
      action = matches.constFirst();
      EXPECT_EQ(action->text().toStdString(), e.caption);
    }
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromStdString(e.shortcut)));
    EXPECT_EQ(action->isCheckable(), e.kind == MenuEntry::Kind::CheckItem);
    EXPECT_EQ(action->isEnabled(), e.enabled_at_start);
  }
  // Spot checks against the table's meaning, not its spelling.
  EXPECT_EQ(find<QAction>("AllDevices1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
  EXPECT_EQ(find<QAction>("ON1")->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(find<QAction>("ON1")->text(), QStringLiteral("OFF"));
  EXPECT_TRUE(find<QAction>("Debug1")->isCheckable());
}

TEST_F(MainFormStructure, StartsAt799x484CentredWithA333PixelLeftPaneAndAn8PixelSplitter) {
  show_window();
  EXPECT_EQ(window->size(), QSize(799, 484));
  EXPECT_EQ(window->left_pane()->width(), 333);
  EXPECT_EQ(window->splitter()->handleWidth(), 8);
  EXPECT_EQ(window->splitter()->handle(1)->width(), 8);
  const QRect screen = window->screen()->availableGeometry();
  const QRect frame = window->frameGeometry();
  // Centred; a frame larger than the screen starts at its top left corner.
  if (frame.width() <= screen.width())
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
  else
    EXPECT_EQ(frame.left(), screen.left());
  if (frame.height() <= screen.height())
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
  else
    EXPECT_EQ(frame.top(), screen.top());
}

// Every control of the left pane and the top strip is as large as its
// contents need and lies inside its parent: nothing is clipped.
TEST_F(MainFormStructure, NothingIsClippedAtTheStartSize) {
  board.set_text("Label2", "Current Link: 100 Mbps full-duplex");
  board.set_text("Label8", "BootLoader Version: 2.7    TVK v4    uC:ColdFire");
  board.set_text("Label9", "Firmware Version: 1.12");
  board.set_text("Edit3", "00:50:C2:1A:2B:3C");
  show_window();
  int checked = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w))
      continue;
    SCOPED_TRACE(name_of(w));
    const QSize need = w->minimumSizeHint();
    EXPECT_GE(w->width(), need.width());
    EXPECT_GE(w->height(), need.height());
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

TEST_F(MainFormStructure, ServiceCheckBoxesSitOverTheListsLowerLeftWithoutCoveringEntries) {
  auto* list = find<DeviceList>("ListBox1");
  auto* fw = find<QCheckBox>("CheckBox_fw");
  auto* ping = find<QCheckBox>("CheckBox_ping");
  show_window();

  const auto footer_in_list = [&] { return QRect(list->footer()->pos(), list->footer()->size()); };
  ASSERT_TRUE(list->footer()->isVisible());
  EXPECT_LE(list->viewport()->geometry().bottom(), footer_in_list().top() - 1);
  EXPECT_TRUE(list->rect().contains(footer_in_list()));
  EXPECT_LE(footer_in_list().left(), list->width() / 10);
  EXPECT_LT(fw->mapTo(list, QPoint()).x(), ping->mapTo(list, QPoint()).x());

  // Outside service mode both are hidden and the list gets its room back.
  board.set_visible("CheckBox_fw", false);
  board.set_visible("CheckBox_ping", false);
  turn();
  EXPECT_FALSE(list->footer()->isVisible());
  EXPECT_EQ(list->viewport()->geometry().bottom(), list->rect().bottom() - list->frameWidth());
}

// ---------------------------------------------------------------- mirroring

class MainFormMirroring : public MainFormFixture {};

TEST_F(MainFormMirroring, ManyBoardChangesApplyOnceAtTheEndOfTheTurn) {
  const int before = window->sync_count();
  board.set_text("Label8", "BootLoader Version: 2.7");
  board.set_text("Edit2", "10.0.0.7");
  board.set_enabled("GroupBox1", false);
  board.set_enabled("SaveConfig1", true);
  board.list.items = {"first", "second"};
  board.list.item_index = 1;
  board.touch();

  EXPECT_TRUE(window->sync_pending());
  EXPECT_EQ(window->sync_count(), before);
  EXPECT_TRUE(find<QLabel>("Label8")->text().isEmpty());

  turn();
  EXPECT_EQ(window->sync_count(), before + 1);
  EXPECT_EQ(find<QLabel>("Label8")->text(), QStringLiteral("BootLoader Version: 2.7"));
  EXPECT_EQ(find<QLineEdit>("Edit2")->text(), QStringLiteral("10.0.0.7"));
  EXPECT_FALSE(find<QGroupBox>("GroupBox1")->isEnabled());
  EXPECT_TRUE(find<QAction>("SaveConfig1")->isEnabled());
  EXPECT_EQ(find<QListWidget>("ListBox1")->currentRow(), 1);

  turn();
  EXPECT_EQ(window->sync_count(), before + 1) << "no change, no sync";
  EXPECT_TRUE(logic.calls.empty()) << "mirroring must not feed back into the logic";
}

struct MirrorCase {
  const char* what;
  std::function<void(ControlBoard&)> change;
  std::function<bool(MainFormFixture&)> shows;
};

class MainFormMirrorCases : public MainFormFixture {};

TEST_F(MainFormMirrorCases, EachKindOfStateReachesItsWidgetOrAction) {
  const std::vector<MirrorCase> cases = {
      {"edit text", [](ControlBoard& b) { b.set_text("Edit4", "255.255.255.0"); },
       [](MainFormFixture& f) { return f.find<QLineEdit>("Edit4")->text() == "255.255.255.0"; }},
      {"edit emptied", [](ControlBoard& b) { b.set_text("Edit5", ""); },
       [](MainFormFixture& f) { return f.find<QLineEdit>("Edit5")->text().isEmpty(); }},
      {"label text", [](ControlBoard& b) { b.set_text("Label2", "Current Link: unkown"); },
       [](MainFormFixture& f) { return f.find<QLabel>("Label2")->text() == "Current Link: unkown"; }},
      {"edit disabled", [](ControlBoard& b) { b.set_enabled("Edit1", false); },
       [](MainFormFixture& f) { return !f.find<QLineEdit>("Edit1")->isEnabled(); }},
      {"check box checked", [](ControlBoard& b) { b.set_checked("CheckBox6", true); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox6")->isChecked(); }},
      {"check box hidden", [](ControlBoard& b) { b.set_visible("CheckBox_ping", false); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox_ping")->isHidden(); }},
      {"both radio buttons cleared",
       [](ControlBoard& b) {
         b.set_checked("RadioButton1", false);
         b.set_checked("RadioButton2", false);
       },
       [](MainFormFixture& f) {
                  return !f.find<QRadioButton>("RadioButton1")->isChecked() &&
                !f.find<QRadioButton>("RadioButton2")->isChecked() &&
                f.find<QRadioButton>("RadioButton1")->autoExclusive();
       }},
      {"the other radio button",
       [](ControlBoard& b) {
         b.set_checked("RadioButton1", true);
         b.set_checked("RadioButton2", false);
       },
       [](MainFormFixture& f) {
                  return f.find<QRadioButton>("RadioButton1")->isChecked() &&
                !f.find<QRadioButton>("RadioButton2")->isChecked();
       }},
      {"menu item enabled", [](ControlBoard& b) { b.set_enabled("FirmwareUpdate1", true); },
       [](MainFormFixture& f) { return f.find<QAction>("FirmwareUpdate1")->isEnabled(); }},
      {"submenu enabled", [](ControlBoard& b) { b.set_enabled("ProgramDevice1", true); },
       [](MainFormFixture& f) { return f.find<QMenu>("ProgramDevice1")->menuAction()->isEnabled(); }},
      {"service item hidden", [](ControlBoard& b) { b.set_visible("ReadWriteIOPort1", false); },
       [](MainFormFixture& f) { return !f.find<QAction>("ReadWriteIOPort1")->isVisible(); }},
      {"submenu hidden", [](ControlBoard& b) { b.set_visible("P341", false); },
       [](MainFormFixture& f) { return !f.find<QMenu>("P341")->menuAction()->isVisible(); }},
      {"check item", [](ControlBoard& b) { b.set_checked("Debug1", true); },
       [](MainFormFixture& f) { return f.find<QAction>("Debug1")->isChecked(); }},
      {"pop-up item", [](ControlBoard& b) { b.set_enabled("MACAddress1", true); },
       [](MainFormFixture& f) { return f.find<QAction>("MACAddress1")->isEnabled(); }},
      {"empty text keeps a fixed caption", [](ControlBoard& b) { b.set_enabled("CheckBox4", false); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox4")->text() == "100Mbps"; }},
      {"caption", [](ControlBoard& b) { b.caption = "Searching ..."; b.touch(); },
       [](MainFormFixture& f) { return f.window->windowTitle() == "Searching ..."; }},
      {"application title stays out of the caption",
       [](ControlBoard& b) {
         b.caption = "TVK_Conf.exe v1.44  - Search network devices";
         b.application_title = "TVK_Conf.exe v1.44";
         b.touch();
       },
       [](MainFormFixture& f) {
         return QGuiApplication::applicationDisplayName() != "TVK_Conf.exe v1.44" &&
                f.window->windowTitle() == "TVK_Conf.exe v1.44  - Search network devices";
       }},
      {"progress",
       [](ControlBoard& b) {
         b.progress_max = 500;
         b.progress = 17;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* bar = f.find<QProgressBar>("ProgressBar1");
         return bar->maximum() == 500 && bar->value() == 17;
       }},
      {"list entries, selection and state",
       [](ControlBoard& b) {
         b.list.items = {"a", "b", "c"};
         b.list.item_index = 2;
         b.list.enabled = false;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* list = f.find<QListWidget>("ListBox1");
         return list->count() == 3 && list->item(2)->text() == "c" && list->currentRow() == 2 &&
                !list->isEnabled();
       }},
      {"list entry renamed and list shortened",
       [](ControlBoard& b) {
         b.list.items = {"a", "b - kitchen"};
         b.list.item_index = -1;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* list = f.find<QListWidget>("ListBox1");
         return list->count() == 2 && list->item(1)->text() == "b - kitchen" && list->currentRow() == -1;
       }},
      {"IO-port dialog shown", [](ControlBoard& b) { b.set_visible("TForm1", true); },
       [](MainFormFixture& f) { return f.io_ports->isVisible(); }},
      {"IO-port bit box", [](ControlBoard& b) { b.set_checked("TForm1.CheckBox8", true); },
       [](MainFormFixture& f) { return f.io_ports->bit_box(7)->isChecked() && !f.io_ports->bit_box(6)->isChecked(); }},
      {"IO-port port choice", [](ControlBoard& b) { b.set_text("TForm1.ComboBox1", "P3"); },
       [](MainFormFixture& f) { return f.io_ports->port_box()->currentIndex() == 3; }},
      {"splash shown, modal", [](ControlBoard& b) { b.set_visible("Teeprom_splash", true); },
       [](MainFormFixture& f) { return f.splash->isVisible() && f.splash->isModal(); }},
  };
  show_window();
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(board);
    turn();
    EXPECT_TRUE(c.shows(*this));
  }
  board.set_visible("Teeprom_splash", false);
  board.set_visible("TForm1", false);
  turn();
  EXPECT_FALSE(splash->isVisible());
  EXPECT_FALSE(io_ports->isVisible());
  EXPECT_TRUE(logic.calls.empty()) << "mirroring must not feed back into the logic";
}

TEST_F(MainFormMirroring, LabelsShowNetworkTextLiterally) {
  QList<QLabel*> labels = window->findChildren<QLabel*>();
  labels += io_ports->findChildren<QLabel*>();
  labels += splash->findChildren<QLabel*>();
  for (const QLabel* label : labels) {
    SCOPED_TRACE(name_of(label));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  const std::string markup = "<b>x</b><img src=\"y\">";
  board.set_text("Label8", markup);
  board.list.items = {markup};
  board.touch();
  turn();
  auto* label = find<QLabel>("Label8");
  EXPECT_EQ(label->text().toStdString(), markup);
  // Rich text would render a bold "x" only; plain text needs the width of
  // every character.
  EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(markup)));
  EXPECT_EQ(find<QListWidget>("ListBox1")->item(0)->text().toStdString(), markup);
}

// ---------------------------------------------------------------- user actions

class MainFormUserActions : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    show_window();
  }
  static void click(QAbstractButton* button) {
    // Over the indicator, where a user clicks.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
};

TEST_F(MainFormUserActions, ButtonsCheckBoxesAndMenusForwardByObjectName) {
  struct Case {
    const char* what;
    std::function<void()> act;
    Calls expected;
  };
  const std::vector<Case> cases = {
      {"check box", [&] { click(find<QCheckBox>("CheckBox2")); }, {"check:CheckBox2=1", "command:CheckBox2"}},
      {"check box again", [&] { click(find<QCheckBox>("CheckBox2")); }, {"check:CheckBox2=0", "command:CheckBox2"}},
      {"service check box", [&] { click(find<QCheckBox>("CheckBox_ping")); },
       {"check:CheckBox_ping=1", "command:CheckBox_ping"}},
      {"radio button reports the one it cleared", [&] { click(find<QRadioButton>("RadioButton1")); },
       {"check:RadioButton2=0", "check:RadioButton1=1", "command:RadioButton1"}},
      {"typing", [&] { QTest::keyClicks(find<QLineEdit>("Edit2"), "10"); }, {"edit:Edit2=1", "edit:Edit2=10"}},
      {"menu item", [&] { find<QAction>("SaveLogfile1")->trigger(); }, {"command:SaveLogfile1"}},
      {"check item: the logic flips it", [&] { find<QAction>("Debug1")->trigger(); }, {"command:Debug1"}},
      {"pop-up item", [&] { find<QAction>("LaunchBrowser2")->setEnabled(true); find<QAction>("LaunchBrowser2")->trigger(); },
       {"command:LaunchBrowser2"}},
      {"IO-port button", [&] { io_ports->findChild<QPushButton*>("Button2")->click(); }, {"command:TForm1.Button2"}},
      {"IO-port bit box", [&] { io_ports->bit_box(0)->click(); }, {"check:TForm1.CheckBox1=1", "command:TForm1.CheckBox1"}},
      {"IO-port auto write", [&] { io_ports->auto_write_box()->click(); },
       {"check:TForm1.CheckBox9=1", "command:TForm1.CheckBox9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(logic.take(), c.expected);
  }
}

TEST_F(MainFormUserActions, ShortcutsReachTheirMenuCommands) {
  board.list.items = {"a"};
  board.list.item_index = 0;
  board.set_enabled("ProgramDevice1", true);
  board.set_enabled("ReloadFirmware1", true);
  turn();
  QApplication::setActiveWindow(window.get());
  find<QListWidget>("ListBox1")->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  logic.take();
  const std::pair<QKeyCombination, const char*> keys[] = {
      {Qt::CTRL | Qt::Key_A, "command:AllDevices1"},    {Qt::CTRL | Qt::Key_B, "command:BootLoaderModeDevices1"},
      {Qt::CTRL | Qt::Key_R, "command:ReloadFirmware1"}, {Qt::CTRL | Qt::Key_F, "command:EnterFirmware1"},
      {QKeyCombination(Qt::Key_F1), "command:ON1"},      {QKeyCombination(Qt::Key_F2), "command:OFF1"},
      {QKeyCombination(Qt::Key_F3), "command:oggle8x1"},
  };
  for (const auto& [key, expected] : keys) {
    SCOPED_TRACE(expected);
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    EXPECT_EQ(logic.take(), Calls{expected});
  }
  // Ctrl+A searches also while a text field has the focus.
  for (const char* field : {"Memo1", "Edit2"}) {
    SCOPED_TRACE(field);
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(field));
    ASSERT_NE(widget, nullptr);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(logic.take(), Calls{"command:AllDevices1"});
  }
  find<QListWidget>("ListBox1")->setFocus();
  // A disabled item's shortcut does nothing.
  board.set_enabled("ReloadFirmware1", false);
  turn();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(logic.take().empty());
}

TEST_F(MainFormUserActions, ListSelectionByTheUserOnlyAndDoubleClick) {
  board.list.items = {"a", "b", "c"};
  board.list.item_index = 0;
  board.touch();
  turn();
  EXPECT_TRUE(logic.take().empty()) << "a selection made by the logic is not a click";

  auto* list = find<QListWidget>("ListBox1");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(logic.take(), Calls{"list_click:2"});

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(logic.take(), Calls{"list_click:2"}) << "a click on the selected entry selects it again";

  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(logic.take(), Calls{"list_click:1"});

  // A double click as a mouse delivers it: press, release, double click, release.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(logic.take(), (Calls{"list_click:1", "list_double_click"}));
}

TEST_F(MainFormUserActions, ContextMenuIsTheOneTheBoardNames) {
  auto* list = find<QListWidget>("ListBox1");
  for (const char* name : {"BootLoaderContextMenu", "FirmwareContextMenu"}) {
    SCOPED_TRACE(name);
    board.list.popup_menu = name;
    board.touch();
    turn();
    emit list->customContextMenuRequested(QPoint(5, 5));
    QMenu* shown = window->popup_menu(name);
    EXPECT_TRUE(shown->isVisible());
    for (const char* other : {"BootLoaderContextMenu", "FirmwareContextMenu"})
      if (std::string(other) != name) {
        EXPECT_FALSE(window->popup_menu(other)->isVisible());
      }
    shown->hide();
  }
}

TEST_F(MainFormUserActions, ShowRunsFormShowOnceAndCloseRunsFormCloseOnce) {
  window->hide();
  window->show();
  turn();
  EXPECT_TRUE(logic.take().empty()) << "form_show belongs to the first show only";
  window->close();
  window->close();
  EXPECT_EQ(logic.take(), Calls{"form_close"});
}

}  // namespace
}  // namespace tvk::test
