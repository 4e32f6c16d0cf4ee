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
#include <QMouseEvent>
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

#include "app/model/main_menu.h"
#include "app/gui/device_list_box.h"
#include "app/gui/log_view.h"
#include "gui_fixture.h"

namespace tvk::test {
namespace {

using Calls = std::vector<std::string>;

// Gives an object's name as a std::string, for failure traces and for comparing menu entries by
// name; an unnamed object yields an empty string.
std::string name_of(const QObject* o) { return o->objectName().toStdString(); }

// ---------------------------------------------------------------- structure

class MainFormStructure : public MainFormFixture {};

// Looks up each listed control by object name, requires exactly one match in the main window, and
// checks its class and, where given, its caption.
TEST_F(MainFormStructure, EveryControlExistsWithItsClassAndCaption) {
  // One row per control: its object name, the class name Qt reports for it, and an optional
  // caption.
  struct Expected {
    const char* name;
    const char* class_name;
    const char* caption;  // nullptr: not checked
  };
  // Each row is checked on its own, so the order of the rows does not matter.
  const Expected controls[] = {
      {"ListBox1", "tvk::DeviceListBox", nullptr},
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
    // Names the control in any failure message from this iteration.
    SCOPED_TRACE(e.name);
    // findChildren searches the whole widget tree below the window, not only direct children.
    QList<QWidget*> matches = window->findChildren<QWidget*>(QString::fromLatin1(e.name));
    // Keeps only widgets whose top-level window is the main window itself, so a control with the
    // same name in a separate top-level window does not count.
    matches.removeIf([&](QWidget* w) { return w->window() != window.get(); });  // TForm1's own
    // An ASSERT inside the loop ends the whole test at the first bad name, not just this row.
    ASSERT_EQ(matches.size(), 1) << "names must be unique in the window";
    QWidget* w = matches.constFirst();
    // className() is the most derived class with its own meta-object, namespace included; that is
    // why the list box row reads "tvk::DeviceListBox".
    EXPECT_STREQ(w->metaObject()->className(), e.class_name);
    // Rows with a null caption only check existence and class.
    if (!e.caption) continue;
    QString text;
    // The caption comes from whichever property the widget type has: button text, label text or
    // group box title. A widget of another type leaves the text empty, so a caption row for it
    // would fail.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    EXPECT_EQ(text.toStdString(), e.caption);
  }
}

// Checks the state the window has before it is shown and before any sync from the board.
TEST_F(MainFormStructure, InitialFormState) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Search network devices"));
  EXPECT_TRUE(find<QRadioButton>("RadioButton2")->isChecked());
  EXPECT_FALSE(find<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_TRUE(find<QCheckBox>("CheckBox3")->isChecked());
  EXPECT_FALSE(find<QCheckBox>("CheckBox4")->isChecked());
  EXPECT_TRUE(find<QLineEdit>("Edit3")->isReadOnly());
  EXPECT_FALSE(find<QLineEdit>("Edit2")->isReadOnly());
  EXPECT_EQ(find<QListWidget>("ListBox1")->toolTip(), QStringLiteral("double-click list entry to start Browser"));
  // Both dialogs start hidden.
  EXPECT_FALSE(io_ports->isVisible());
  EXPECT_FALSE(splash->isVisible());
  auto* memo = find<QPlainTextEdit>("Memo1");
  // The log view stays editable but never wraps lines.
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// Each menu lists the table's entries in the table's order: object name
// per item or submenu, "-" per separator.
// The menu an entry lives in: "" for the menu bar, else the object name of
// its submenu or pop-up menu.
std::string home_of(const MenuEntry& e) {
  // Maps where an entry lives to the key its menu is filed under. Submenu entries use their
  // parent's control name, so they land in the menu that the parent entry opens.
  switch (e.home) {
    case MenuHome::MenuBar: return {};
    case MenuHome::Submenu: return std::string(control_name(e.parent));
    case MenuHome::FirmwareContextMenu: return "FirmwareContextMenu";
    case MenuHome::BootLoaderContextMenu: return "BootLoaderContextMenu";
  }
  // Any value outside the listed cases files the entry with the menu bar.
  return {};
}

// The two context menus are reached through popup_menu() rather than by a name lookup, so their
// entries are collected apart from the others.
bool is_popup(const MenuEntry& e) {
  return e.home == MenuHome::FirmwareContextMenu || e.home == MenuHome::BootLoaderContextMenu;
}

// Groups the table's entries by the menu they live in, keeping table order within each menu;
// popups chooses which of the two groups is returned. Example: a bar entry A, then under A an item
// B, a separator and an item C yield {"": [A], "A": [B, "-", C]}.
std::map<std::string, Calls> expected_menus(const MenuTable& table, bool popups) {
  // A std::map, so the tests visit the menus in key order, with the menu bar's "" first.
  std::map<std::string, Calls> menus;
  for (const MenuEntry& e : table)
    if (is_popup(e) == popups)
      menus[home_of(e)].push_back(e.kind == MenuEntry::Kind::Separator ? "-" : std::string(control_name(e.item)));
  return menus;
}

// Encodes the live actions the same way as expected_menus. A submenu appears here through its menu
// action, so that action must carry the same object name as its QMenu for the lists to compare
// equal.
Calls shown_entries(const QList<QAction*>& actions) {
  Calls out;
  for (const QAction* a : actions) out.push_back(a->isSeparator() ? "-" : name_of(a));
  return out;
}

TEST_F(MainFormStructure, MenusFollowTheTablesInOrder) {
  // Non-pop-up menus: the "" key means the menu bar's actions, any other key is the object name of
  // a QMenu.
  for (const auto& [parent, entries] : expected_menus(tvk_conf_menus(), false)) {
    SCOPED_TRACE(parent.empty() ? "menu bar" : parent);
    const QList<QAction*> actions =
        parent.empty() ? window->menuBar()->actions() : find<QMenu>(parent.c_str())->actions();
    EXPECT_EQ(shown_entries(actions), entries);
  }
  // Pop-up menus: any key other than BootLoaderContextMenu is asked for as the firmware menu. The
  // name check below catches a wrong match.
  for (const auto& [parent, entries] : expected_menus(tvk_conf_menus(), true)) {
    SCOPED_TRACE(parent);
    QMenu* popup = window->popup_menu(parent == "BootLoaderContextMenu" ? PopupMenu::BootLoaderContextMenu
                                                                       : PopupMenu::FirmwareContextMenu);
    // A missing pop-up would make the next lines dereference null, so the test stops here.
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(name_of(popup), parent);
    EXPECT_EQ(shown_entries(popup->actions()), entries);
  }
}

// Checks each non-separator table entry against its live action: caption, shortcut, checkability
// and enabled state at start.
TEST_F(MainFormStructure, MenuEntriesCarryCaptionShortcutKindAndStartState) {
  for (const MenuEntry& e : tvk_conf_menus()) {
    if (e.kind == MenuEntry::Kind::Separator) continue;
    const std::string name(control_name(e.item));
    SCOPED_TRACE(name);
    QAction* action = nullptr;
    // A submenu's caption is its QMenu title, while its shortcut and state sit on the action that
    // opens it.
    if (e.kind == MenuEntry::Kind::Submenu) {
      QMenu* menu = find<QMenu>(name.c_str());
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->title().toStdString(), e.caption);
      action = menu->menuAction();
    } else {
      // Plain and check items must be a single QAction anywhere under the window, pop-up menus
      // included.
      const auto matches = window->findChildren<QAction*>(QString::fromStdString(name));
      ASSERT_EQ(matches.size(), 1);
      action = matches.constFirst();
      EXPECT_EQ(action->text().toStdString(), e.caption);
    }
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
    // Only entries of the CheckItem kind may be checkable.
    EXPECT_EQ(action->isCheckable(), e.kind == MenuEntry::Kind::CheckItem);
    EXPECT_EQ(action->isEnabled(), e.enabled_at_start);
  }
  // Spot checks against the table's meaning, not its spelling.
  EXPECT_EQ(find<QAction>("AllDevices1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
  // These spot checks compare against key values built in code rather than parsed from the table's
  // strings.
  EXPECT_EQ(find<QAction>("ON1")->shortcut(), QKeySequence(Qt::Key_F1));
  // The item named ON1 carries the caption "OFF"; the test pins that pairing as it stands.
  EXPECT_EQ(find<QAction>("ON1")->text(), QStringLiteral("OFF"));
  EXPECT_TRUE(find<QAction>("Debug1")->isCheckable());
}

TEST_F(MainFormStructure, StartsAt799x484CentredWithA333PixelLeftPaneAndAn8PixelSplitter) {
  // Size and geometry only settle once the window is shown.
  show_window();
  EXPECT_EQ(window->size(), QSize(799, 484));
  // Checks the left pane's width and the splitter handle width at start.
  EXPECT_EQ(window->left_pane()->width(), 333);
  EXPECT_EQ(window->splitter()->handleWidth(), 8);
  // A QSplitter never shows handle 0, so the visible handle between the two panes is handle 1.
  EXPECT_EQ(window->splitter()->handle(1)->width(), 8);
  // availableGeometry leaves out areas the desktop reserves, such as task bars.
  const QRect screen = window->screen()->availableGeometry();
  // frameGeometry includes the window decorations, so centring is judged on the whole window.
  const QRect frame = window->frameGeometry();
  // Centred; a frame larger than the screen starts at its top left corner.
  if (frame.width() <= screen.width())
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
  else
    EXPECT_EQ(frame.left(), screen.left());
  // Same rule vertically. The one-pixel tolerance allows for integer halving: QRect::center()
  // rounds down, so the two centres can differ by one.
  if (frame.height() <= screen.height())
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
  else
    EXPECT_EQ(frame.top(), screen.top());
}

// Every control of the left pane and the top strip is as large as its
// contents need and lies inside its parent: nothing is clipped.
TEST_F(MainFormStructure, NothingIsClippedAtTheStartSize) {
  // Long, realistic texts are set before showing, so the start layout has to make room for them.
  // Each touch() marks the board as changed.
  board.Label2.text = "Current Link: 100 Mbps full-duplex"; board.touch();
  board.Label8.text = "BootLoader Version: 2.7    TVK v4    uC:ColdFire"; board.touch();
  board.Label9.text = "Firmware Version: 1.12"; board.touch();
  board.Edit3.text = "00:50:C2:1A:2B:3C"; board.touch();
  // Showing applies the pending sync, then lays out the window.
  show_window();
  int checked = 0;
  // Children of hidden dialogs report as not visible and are skipped, and the dialogs themselves
  // are windows.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    // Only buttons, labels and line edits are checked, the widgets whose text can be cut off.
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w))
      continue;
    SCOPED_TRACE(name_of(w));
    // minimumSizeHint is the smallest size at which the style says the content still fits.
    const QSize need = w->minimumSizeHint();
    EXPECT_GE(w->width(), need.width());
    EXPECT_GE(w->height(), need.height());
    // geometry() is in parent coordinates, so containment in the parent's rect means the parent
    // does not clip the widget.
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
    ++checked;
  }
  // Guards against a filter that skips everything and so passes without checking anything.
  EXPECT_GT(checked, 20);
}

// The two service check boxes sit in a footer inside the list, below the entries, and give the
// space back when they are hidden.
TEST_F(MainFormStructure, ServiceCheckBoxesSitOverTheListsLowerLeftWithoutCoveringEntries) {
  auto* list = find<DeviceListBox>("ListBox1");
  auto* fw = find<QCheckBox>("CheckBox_fw");
  auto* ping = find<QCheckBox>("CheckBox_ping");
  show_window();

  // The footer's rectangle in its parent's coordinates, compared with the list's own rect below.
  const auto footer_in_list = [&] { return QRect(list->footer()->pos(), list->footer()->size()); };
  ASSERT_TRUE(list->footer()->isVisible());
  // The viewport ends above the footer, so no entry row lies under the check boxes.
  EXPECT_LE(list->viewport()->geometry().bottom(), footer_in_list().top() - 1);
  EXPECT_TRUE(list->rect().contains(footer_in_list()));
  // The footer starts within the list's first tenth of width, which places it at the lower left.
  EXPECT_LE(footer_in_list().left(), list->width() / 10);
  // mapTo with a null point gives each box's top-left corner in list coordinates; the firmware box
  // comes first from the left.
  EXPECT_LT(fw->mapTo(list, QPoint()).x(), ping->mapTo(list, QPoint()).x());

  // Outside service mode both are hidden and the list gets its room back.
  board.CheckBox_fw.visible = false; board.touch();
  board.CheckBox_ping.visible = false; board.touch();
  // Both boxes are hidden in one sync.
  turn();
  EXPECT_FALSE(list->footer()->isVisible());
  // With no footer, the viewport reaches down to the inner edge of the list's frame.
  EXPECT_EQ(list->viewport()->geometry().bottom(), list->rect().bottom() - list->frameWidth());
}

// ---------------------------------------------------------------- mirroring

class MainFormMirroring : public MainFormFixture {};

// Several touch() calls in one event-loop turn must produce exactly one sync, applied only when
// the turn runs.
TEST_F(MainFormMirroring, ManyBoardChangesApplyOnceAtTheEndOfTheTurn) {
  // sync_count counts the syncs applied so far.
  const int before = window->sync_count();
  board.Label8.text = "BootLoader Version: 2.7"; board.touch();
  board.Edit2.text = "10.0.0.7"; board.touch();
  board.GroupBox1.enabled = false; board.touch();
  board.SaveConfig1.enabled = true; board.touch();
  board.ListBox1.items = {"first", "second"};
  board.ListBox1.item_index = 1;
  // Entries and selection change under a single touch.
  board.touch();

  // The change is queued but not applied yet.
  EXPECT_TRUE(window->sync_pending());
  EXPECT_EQ(window->sync_count(), before);
  // The widget still shows its old, empty text before the turn.
  EXPECT_TRUE(find<QLabel>("Label8")->text().isEmpty());

  // Running one turn lets the queued sync run.
  turn();
  // Five touches, one sync.
  EXPECT_EQ(window->sync_count(), before + 1);
  EXPECT_EQ(find<QLabel>("Label8")->text(), QStringLiteral("BootLoader Version: 2.7"));
  EXPECT_EQ(find<QLineEdit>("Edit2")->text(), QStringLiteral("10.0.0.7"));
  EXPECT_FALSE(find<QGroupBox>("GroupBox1")->isEnabled());
  EXPECT_TRUE(find<QAction>("SaveConfig1")->isEnabled());
  EXPECT_EQ(find<QListWidget>("ListBox1")->currentRow(), 1);

  // A turn with nothing touched must not sync again.
  turn();
  EXPECT_EQ(window->sync_count(), before + 1) << "no change, no sync";
  // logic.calls records every call the window makes; setting widgets from the board must not fire
  // the signals that reach the logic.
  EXPECT_TRUE(logic.calls.empty()) << "mirroring must not feed back into the logic";
}

// One mirroring check: a label for traces, a change made to the board, and a predicate that reads
// the widgets to confirm the change arrived.
struct MirrorCase {
  const char* what;
  std::function<void(ControlBoard&)> change;
  std::function<bool(MainFormFixture&)> shows;
};

class MainFormMirrorCases : public MainFormFixture {};

TEST_F(MainFormMirrorCases, EachKindOfStateReachesItsWidgetOrAction) {
  // The cases run in order on one board, so each starts from the state the ones before it left, as
  // the radio and list cases rely on.
  const std::vector<MirrorCase> cases = {
      {"edit text", [](ControlBoard& b) { b.Edit4.text = "255.255.255.0"; b.touch(); },
       [](MainFormFixture& f) { return f.find<QLineEdit>("Edit4")->text() == "255.255.255.0"; }},
      {"edit emptied", [](ControlBoard& b) { b.Edit5.text = ""; b.touch(); },
       [](MainFormFixture& f) { return f.find<QLineEdit>("Edit5")->text().isEmpty(); }},
      {"label text", [](ControlBoard& b) { b.Label2.text = "Current Link: unkown"; b.touch(); },
       [](MainFormFixture& f) { return f.find<QLabel>("Label2")->text() == "Current Link: unkown"; }},
      {"edit disabled", [](ControlBoard& b) { b.Edit1.enabled = false; b.touch(); },
       [](MainFormFixture& f) { return !f.find<QLineEdit>("Edit1")->isEnabled(); }},
      {"check box checked", [](ControlBoard& b) { b.CheckBox6.checked = true; b.touch(); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox6")->isChecked(); }},
      {"check box hidden", [](ControlBoard& b) { b.CheckBox_ping.visible = false; b.touch(); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox_ping")->isHidden(); }},
      {"both radio buttons cleared",
       [](ControlBoard& b) {
         // Qt refuses to uncheck the checked button of an auto-exclusive set. The predicate
         // requires both buttons cleared and autoExclusive still on afterwards.
         b.RadioButton1.checked = false; b.touch();
         b.RadioButton2.checked = false; b.touch();
       },
       [](MainFormFixture& f) {
                  return !f.find<QRadioButton>("RadioButton1")->isChecked() &&
                !f.find<QRadioButton>("RadioButton2")->isChecked() &&
                f.find<QRadioButton>("RadioButton1")->autoExclusive();
       }},
      {"the other radio button",
       [](ControlBoard& b) {
         // The reverse of the starting state, after both were cleared.
         b.RadioButton1.checked = true; b.touch();
         b.RadioButton2.checked = false; b.touch();
       },
       [](MainFormFixture& f) {
                  return f.find<QRadioButton>("RadioButton1")->isChecked() &&
                !f.find<QRadioButton>("RadioButton2")->isChecked();
       }},
      {"menu item enabled", [](ControlBoard& b) { b.FirmwareUpdate1.enabled = true; b.touch(); },
       [](MainFormFixture& f) { return f.find<QAction>("FirmwareUpdate1")->isEnabled(); }},
      {"submenu enabled", [](ControlBoard& b) { b.ProgramDevice1.enabled = true; b.touch(); },
       [](MainFormFixture& f) { return f.find<QMenu>("ProgramDevice1")->menuAction()->isEnabled(); }},
      {"service item hidden", [](ControlBoard& b) { b.ReadWriteIOPort1.visible = false; b.touch(); },
       [](MainFormFixture& f) { return !f.find<QAction>("ReadWriteIOPort1")->isVisible(); }},
      {"submenu hidden", [](ControlBoard& b) { b.P341.visible = false; b.touch(); },
       [](MainFormFixture& f) { return !f.find<QMenu>("P341")->menuAction()->isVisible(); }},
      {"check item", [](ControlBoard& b) { b.Debug1.checked = true; b.touch(); },
       [](MainFormFixture& f) { return f.find<QAction>("Debug1")->isChecked(); }},
      {"pop-up item", [](ControlBoard& b) { b.MACAddress1.enabled = true; b.touch(); },
       [](MainFormFixture& f) { return f.find<QAction>("MACAddress1")->isEnabled(); }},
      {"empty text keeps a fixed caption", [](ControlBoard& b) { b.CheckBox4.enabled = false; b.touch(); },
       [](MainFormFixture& f) { return f.find<QCheckBox>("CheckBox4")->text() == "100Mbps"; }},
      {"caption", [](ControlBoard& b) { b.caption = "Searching ..."; b.touch(); },
       [](MainFormFixture& f) { return f.window->windowTitle() == "Searching ..."; }},
      {"application title stays out of the caption",
       [](ControlBoard& b) {
         // A caption that contains the application title.
         b.caption = "TVK_Conf.exe v1.44  - Search network devices";
         b.application_title = "TVK_Conf.exe v1.44";
         b.touch();
       },
       [](MainFormFixture& f) {
         // The title must stay in the caption only and must not become Qt's application display
         // name, which Qt may add to window titles.
         return QGuiApplication::applicationDisplayName() != "TVK_Conf.exe v1.44" &&
                f.window->windowTitle() == "TVK_Conf.exe v1.44  - Search network devices";
       }},
      {"progress",
       [](ControlBoard& b) {
         // Both the range and the value must reach the bar.
         b.ProgressBar1.max = 500;
         b.ProgressBar1.position = 17;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* bar = f.find<QProgressBar>("ProgressBar1");
         return bar->maximum() == 500 && bar->value() == 17;
       }},
      {"list entries, selection and state",
       [](ControlBoard& b) {
         // Three entries, the last one selected, and the whole list disabled, all in one sync.
         b.ListBox1.items = {"a", "b", "c"};
         b.ListBox1.item_index = 2;
         b.ListBox1.enabled = false;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* list = f.find<QListWidget>("ListBox1");
         return list->count() == 3 && list->item(2)->text() == "c" && list->currentRow() == 2 &&
                !list->isEnabled();
       }},
      {"list entry renamed and list shortened",
       [](ControlBoard& b) {
         // Starts from the previous case's three entries: the second is renamed, the third
         // dropped, and -1 means no current row.
         b.ListBox1.items = {"a", "b - kitchen"};
         b.ListBox1.item_index = -1;
         b.touch();
       },
       [](MainFormFixture& f) {
         auto* list = f.find<QListWidget>("ListBox1");
         // currentRow -1 confirms the selection was cleared, not left on a dropped row.
         return list->count() == 2 && list->item(1)->text() == "b - kitchen" && list->currentRow() == -1;
       }},
      {"IO-port dialog shown", [](ControlBoard& b) { b.TForm1.shown = true; b.touch(); },
       [](MainFormFixture& f) { return f.io_ports->isVisible(); }},
      {"IO-port bit box", [](ControlBoard& b) { b.TForm1.CheckBox8.checked = true; b.touch(); },
       [](MainFormFixture& f) { return f.io_ports->bit_box(7)->isChecked() && !f.io_ports->bit_box(6)->isChecked(); }},
      {"IO-port port choice", [](ControlBoard& b) { b.TForm1.ComboBox1.text = "P3"; b.touch(); },
       [](MainFormFixture& f) { return f.io_ports->port_box()->currentIndex() == 3; }},
      {"splash shown, modal", [](ControlBoard& b) { b.Teeprom_splash.shown = true; b.touch(); },
       [](MainFormFixture& f) { return f.splash->isVisible() && f.splash->isModal(); }},
  };
  // Visibility checks need a shown window; each case then gets its own turn so its sync has run
  // before its predicate.
  show_window();
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(board);
    turn();
    EXPECT_TRUE(c.shows(*this));
  }
  // Closes both dialogs again, which also checks that hiding is mirrored.
  board.Teeprom_splash.shown = false; board.touch();
  board.TForm1.shown = false; board.touch();
  turn();
  EXPECT_FALSE(splash->isVisible());
  EXPECT_FALSE(io_ports->isVisible());
  // Dialogs shown or hidden from the board must not report to the logic either.
  EXPECT_TRUE(logic.calls.empty()) << "mirroring must not feed back into the logic";
}

// Every label, dialogs included, must show its text as plain text, so device-supplied strings with
// markup are shown character by character.
TEST_F(MainFormMirroring, LabelsShowNetworkTextLiterally) {
  QList<QLabel*> labels = window->findChildren<QLabel*>();
  labels += io_ports->findChildren<QLabel*>();
  labels += splash->findChildren<QLabel*>();
  for (const QLabel* label : labels) {
    SCOPED_TRACE(name_of(label));
    // Qt's default AutoText treats text that looks like HTML as rich text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // Markup that would render differently if it were interpreted.
  const std::string markup = "<b>x</b><img src=\"y\">";
  board.Label8.text = markup;
  board.ListBox1.items = {markup};
  board.touch();
  turn();
  auto* label = find<QLabel>("Label8");
  // The label keeps the string exactly as given.
  EXPECT_EQ(label->text().toStdString(), markup);
  // Rich text would render a bold "x" only; plain text needs the width of
  // every character.
  EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(markup)));
  EXPECT_EQ(find<QListWidget>("ListBox1")->item(0)->text().toStdString(), markup);
}

// ---------------------------------------------------------------- user actions

class MainFormUserActions : public MainFormFixture {
 protected:
  // Every test here needs a shown window, so that clicks and keys reach visible widgets.
  void SetUp() override {
    MainFormFixture::SetUp();
    show_window();
  }
  // Clicks at x = 6, the indicator, and at half the button's height.
  static void click(QAbstractButton* button) {
    // Over the indicator, where a user clicks.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
};

// Each user action must reach the logic as calls named after the object: "check:Name=0|1" for a
// check state, "command:Name" for an activation, "edit:Name=text" for typed text. Controls in the
// IO-port dialog are prefixed with "TForm1.".
TEST_F(MainFormUserActions, ButtonsCheckBoxesAndMenusForwardByObjectName) {
  struct Case {
    const char* what;
    std::function<void()> act;
    Calls expected;
  };
  // The cases run in order, so the second check-box click undoes the first.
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
  // logic.take() returns the recorded calls and empties the record, so each case sees only its
  // own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(logic.take(), c.expected);
  }
}

TEST_F(MainFormUserActions, ShortcutsReachTheirMenuCommands) {
  // An entry is selected and the device items are enabled, so their shortcuts are not blocked by a
  // disabled state.
  board.ListBox1.items = {"a"};
  board.ListBox1.item_index = 0;
  board.ProgramDevice1.enabled = true; board.touch();
  board.ReloadFirmware1.enabled = true; board.touch();
  turn();
  // Window shortcuts fire only while the window is active.
  QApplication::setActiveWindow(window.get());
  find<QListWidget>("ListBox1")->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Drops any calls caused by the setup above.
  logic.take();
  // Each key paired with the single call it must cause; F3 reaches the item named oggle8x1 as it
  // stands.
  const std::pair<QKeyCombination, const char*> keys[] = {
      {Qt::CTRL | Qt::Key_A, "command:AllDevices1"},    {Qt::CTRL | Qt::Key_B, "command:BootLoaderModeDevices1"},
      {Qt::CTRL | Qt::Key_R, "command:ReloadFirmware1"}, {Qt::CTRL | Qt::Key_F, "command:EnterFirmware1"},
      {QKeyCombination(Qt::Key_F1), "command:ON1"},      {QKeyCombination(Qt::Key_F2), "command:OFF1"},
      {QKeyCombination(Qt::Key_F3), "command:oggle8x1"},
  };
  for (const auto& [key, expected] : keys) {
    SCOPED_TRACE(expected);
    // The key goes to whichever widget has the focus, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    EXPECT_EQ(logic.take(), Calls{expected});
  }
  // Ctrl+A searches also while a text field has the focus.
  for (const char* field : {"Memo1", "Edit2"}) {
    SCOPED_TRACE(field);
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(field));
    ASSERT_NE(widget, nullptr);
    widget->setFocus();
    // In a text field Ctrl+A would normally select all; here the window shortcut has to win.
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(logic.take(), Calls{"command:AllDevices1"});
  }
  // Puts the focus back on the list for the disabled-item check.
  find<QListWidget>("ListBox1")->setFocus();
  // A disabled item's shortcut does nothing.
  board.ReloadFirmware1.enabled = false; board.touch();
  turn();
  // With ReloadFirmware1 disabled, Ctrl+R must produce no call at all.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(logic.take().empty());
}

TEST_F(MainFormUserActions, ListSelectionByTheUserOnlyAndDoubleClick) {
  // Lets the logic stub write the selections it is told about back into the board, as the next
  // test checks through item_index.
  logic.selecting_board = &board;
  board.ListBox1.items = {"a", "b", "c"};
  board.ListBox1.item_index = 0;
  board.touch();
  turn();
  // A selection set from the board is mirrored without a list_click call.
  EXPECT_TRUE(logic.take().empty()) << "a selection made by the logic is not a click";

  auto* list = find<QListWidget>("ListBox1");
  // A click on entry 2 reports its row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(logic.take(), Calls{"list_click:2"});

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  // Clicking the already selected entry is reported again, not swallowed as a non-change.
  EXPECT_EQ(logic.take(), Calls{"list_click:2"}) << "a click on the selected entry selects it again";

  // Key navigation reports too: Up moves from row 2 to row 1.
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(logic.take(), Calls{"list_click:1"});

  // A double click as a mouse delivers it: press, release, double click, release.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second);
  // The first click reports row 1; the double click adds only list_double_click, with no second
  // list_click for its press.
  EXPECT_EQ(logic.take(), (Calls{"list_click:1", "list_double_click"}));
}

// Whatever the user does to the list, the entry shown highlighted is the one
// the logic has selected, so the details, the pop-up menu and the device
// commands belong to it.
TEST_F(MainFormUserActions, TheHighlightedEntryIsAlwaysTheSelectedDevice) {
  // Each case acts, runs a turn, then requires the board's index, the highlighted row and the
  // current row to agree.
  logic.selecting_board = &board;
  board.ListBox1.items = {"a", "b", "c", "d"};
  board.ListBox1.item_index = 0;
  board.touch();
  show_window();
  auto* list = find<QListWidget>("ListBox1");
  auto centre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
  // The first selected row, or -1 when nothing is highlighted.
  auto highlighted = [&] {
    const auto items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.constFirst());
  };

  struct Case {
    const char* what;
    std::function<void()> act;
    int selected;
  };
  const std::vector<Case> cases = {
      {"right click", [&] { QTest::mouseClick(list->viewport(), Qt::RightButton, {}, centre(2)); }, 2},
      {"press on one entry, release on another",
       [&] {
         // A drag from row 0 to row 3. The move event is sent directly with the left button marked
         // as held, and the selection must end on row 3.
         QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre(0));
         QMouseEvent move(QEvent::MouseMove, QPointF(centre(3)), list->viewport()->mapToGlobal(QPointF(centre(3))),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(list->viewport(), &move);
         // The release on row 3 ends the drag.
         QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre(3));
       },
       3},
      {"click on empty space keeps the selection",
       [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3)); },
       3},
      {"key", [&] { QTest::keyClick(list, Qt::Key_Home); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    // Lets the selection written into the board sync back to the list.
    turn();
    EXPECT_EQ(board.ListBox1.item_index, c.selected);
    EXPECT_EQ(highlighted(), c.selected);
    EXPECT_EQ(list->currentRow(), c.selected);
  }
}

TEST_F(MainFormUserActions, ARightClickShowsTheMenuOfTheEntryUnderTheMouse) {
  // The logic switches the pop-up menu with the selection; the menu that
  // opens must already be the new entry's, with its items' states.
  logic.selecting_board = &board;
  // Entry 0 is a firmware device, entry 1 a boot-loader device.
  board.ListBox1.items = {"firmware", "boot loader"};
  board.ListBox1.item_index = 0;
  board.touch();
  show_window();
  auto* list = find<QListWidget>("ListBox1");
  // Stands in for the logic switching the pop-up menu and its items' states whenever the selection
  // changes; it only touches the board, it does not sync.
  QObject::connect(list, &QListWidget::itemSelectionChanged, list, [&] {
    const bool boot = board.ListBox1.item_index == 1;
    board.ListBox1_popup = boot ? PopupMenu::BootLoaderContextMenu : PopupMenu::FirmwareContextMenu;
    board.SaveConfig2.enabled = boot;
    board.touch();
  });
  const QPoint at = list->visualItemRect(list->item(1)).center();
  // A right press selects entry 1 before the menu is asked for.
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
  // Raised directly, as when the list asks for its context menu.
  emit list->customContextMenuRequested(at);
  QMenu* shown = window->popup_menu(PopupMenu::BootLoaderContextMenu);
  EXPECT_TRUE(shown->isVisible());
  // The pending board change must be applied before the menu opens, without waiting for a turn.
  EXPECT_TRUE(find<QAction>("SaveConfig2")->isEnabled()) << "synced before the menu opened";
  // Closes the menu and finishes the click so nothing outlasts the test.
  shown->hide();
  QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
}

TEST_F(MainFormUserActions, ContextMenuIsTheOneTheBoardNames) {
  auto* list = find<QListWidget>("ListBox1");
  // Tries each pop-up in turn, with a turn after each board change.
  for (PopupMenu which : {PopupMenu::BootLoaderContextMenu, PopupMenu::FirmwareContextMenu}) {
    board.ListBox1_popup = which;
    board.touch();
    turn();
    // Any point inside the list does; which menu opens depends only on the board.
    emit list->customContextMenuRequested(QPoint(5, 5));
    QMenu* shown = window->popup_menu(which);
    EXPECT_TRUE(shown->isVisible());
    const PopupMenu other = which == PopupMenu::FirmwareContextMenu ? PopupMenu::BootLoaderContextMenu
                                                                    : PopupMenu::FirmwareContextMenu;
    // Only the named menu opens.
    EXPECT_FALSE(window->popup_menu(other)->isVisible());
    // Hidden again before the next iteration checks that the other menu is not visible.
    shown->hide();
  }
}

// Hiding and showing again after the first show must cause no form_show call, and a repeated close
// only one form_close.
TEST_F(MainFormUserActions, ShowRunsFormShowOnceAndCloseRunsFormCloseOnce) {
  window->hide();
  window->show();
  turn();
  EXPECT_TRUE(logic.take().empty()) << "form_show belongs to the first show only";
  window->close();
  // The second close adds nothing.
  window->close();
  EXPECT_EQ(logic.take(), Calls{"form_close"});
}

}  // namespace
}  // namespace tvk::test
