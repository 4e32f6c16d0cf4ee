/*
 * Builds the main window from a ControlBoard model, mirrors that model into Qt widgets, and
 * forwards the user's actions to a FormLogic. While the constructor builds the panes and menus, it
 * registers each widget or action through named(), add_action() and build_menus(), pairing it with
 * a member pointer into the board. board_.on_change coalesces changes into one deferred
 * sync_from_board(), which writes every registered control's state back into its widget or action
 * with syncing_ set. Every handler that calls logic_ from a user signal first checks syncing_, so
 * the window's own writes are never reported back as user input. The log pane is a LogView bound
 * to the LogPane passed in.
 */
#include "app/gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/main_menu.h"
#include "app/gui/device_list_box.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/log_view.h"
#include "app/gui/window_placement.h"

namespace tvk {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Menu shortcuts come before the text fields' own keys: Ctrl+A searches all
// devices also while an edit field or the log pane has the focus.
class MenuShortcutsFirst final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Qt sends ShortcutOverride to the focus widget before the key press, and a line edit or text
  // view accepts it for Ctrl+A to select all. Ignoring the event and returning true keeps the
  // widget from claiming the key, so the menu action with the Ctrl+A shortcut fires instead; every
  // other key goes on to the default handling.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A)) {
        event->ignore();  // not the field's: the shortcut map gets it
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Device names and versions come from the network: never rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Shows (raised, active) or hides a secondary window.
void show_window(QWidget* w, bool shown) {
  // sync_from_board calls this on every sync, so the early return matters: without it, each sync
  // would raise and activate an already visible window again and take the focus from the user.
  if (w->isVisible() == shown) return;
  if (shown) {
    w->show();
    w->raise();
    w->activateWindow();
  } else {
    w->hide();
  }
}

}  // namespace

// Both layouts register every control, set board_.on_change, and end with a synchronous sync so
// the widgets show the board's state before the first paint.
TYOQConf_MainForm::TYOQConf_MainForm(ControlBoard& board, LogPane& log, FormLogic& logic,
                                     const MenuTable& menus, QWidget* parent, WindowLayout layout)
    : QMainWindow(parent), board_(board), layout_(std::move(layout)), log_(log), logic_(logic), menus_(menus) {
  setObjectName(QString::fromStdString(layout_.object_name));
  setWindowTitle(QStringLiteral("Search network devices"));

  if (layout_.fixed_size()) {
    // A window of fixed size: it can be minimised, not resized or maximised.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    left_pane_ = build_left_pane();
    row->addWidget(left_pane_, 0);
    row->addWidget(build_right_pane(), 1);
    central->setFixedSize(layout_.fixed_width, layout_.fixed_height);
    setCentralWidget(central);
    build_menus();
    // With SetFixedSize the window takes its contents' size hint, so the fixed central widget
    // fixes the whole window as well.
    QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);
    // CustomizeWindowHint turns off the default title-bar buttons, so only the hints listed here
    // appear, and maximise is removed explicitly.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint | Qt::WindowTitleHint) &
                   ~Qt::WindowMaximizeButtonHint);
    auto* shortcuts_first = new MenuShortcutsFirst(this);
    // findChildren runs after both panes exist, so it covers every line edit created by
    // build_group_box; an edit added later would not get the filter.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(shortcuts_first);
    // The frame size is not known yet; showEvent centres the window again on its first show.
    centre_on(this, nullptr);
    // The callback captures this; the destructor clears it so the board cannot call into a
    // destroyed window.
    board_.on_change = [this] { schedule_sync(); };
    sync_from_board();
    // Returning here skips the splitter layout built below.
    return;
  }

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setChildrenCollapsible(false);
  left_pane_ = build_left_pane();
  splitter_->addWidget(left_pane_);
  splitter_->addWidget(build_right_pane());
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  // The left pane starts at kLeftPaneWidth and the right pane takes the rest of the start width
  // minus the handle; with stretch factors 0 and 1 only the right pane grows on resize.
  splitter_->setSizes({kLeftPaneWidth, kStartWidth - kLeftPaneWidth - kSplitterWidth});
  setCentralWidget(splitter_);

  build_menus();
  auto* shortcuts_first = new MenuShortcutsFirst(this);
  // memo_ exists only after build_right_pane, which is why this filter is installed after the
  // panes are built.
  memo_->installEventFilter(shortcuts_first);
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(shortcuts_first);
  resize(kStartWidth, kStartHeight);
  centre_on(this, nullptr);

  board_.on_change = [this] { schedule_sync(); };
  sync_from_board();
}

TYOQConf_MainForm::~TYOQConf_MainForm() { board_.on_change = nullptr; }

template <typename W>
W* TYOQConf_MainForm::named(W* widget, ControlId control) {
  const std::string_view name = control_name(control);
  widget->setObjectName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  widgets_.emplace_back(control, widget);
  return widget;
}

// Linear search: if a control was registered twice, the first entry wins; returns null for a
// control that was never registered.
QWidget* TYOQConf_MainForm::widget_for(ControlId control) const {
  for (const auto& [id, w] : widgets_)
    if (id == control) return w.data();
  return nullptr;
}

QAction* TYOQConf_MainForm::action_for(ControlId control) const {
  for (const auto& [id, a] : actions_)
    if (id == control) return a.data();
  return nullptr;
}

QWidget* TYOQConf_MainForm::widget_for(IoControlId control) const {
  for (const auto& [id, w] : io_widgets_)
    if (id == control) return w.data();
  return nullptr;
}

QWidget* TYOQConf_MainForm::build_left_pane() {
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("LeftPane"));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(4, 4, 0, 4);
  column->setSpacing(4);

  list_ = new DeviceListBox(pane);
  list_->setObjectName(QStringLiteral("ListBox1"));  // mirrored from board.ListBox1
  list_->setToolTip(QStringLiteral("double-click list entry to start Browser"));
  list_->setAccessibleName(QStringLiteral("Devices"));
  // With CustomContextMenu the handler below shows whichever popup the board names; NoContextMenu
  // gives the list no context menu.
  list_->setContextMenuPolicy(layout_.list_popup_menus ? Qt::CustomContextMenu : Qt::NoContextMenu);
  // The list gets a fixed size only when both dimensions are positive; otherwise the layout sizes
  // it.
  if (layout_.list_width > 0 && layout_.list_height > 0) list_->setFixedSize(layout_.list_width, layout_.list_height);
  // Whatever moves the highlight (keys, a left or right click, a drag, a
  // press on one entry and release on another) selects that device at once,
  // so the details, the pop-up menu and the commands always belong to the
  // entry the user sees highlighted. A click on the entry already selected
  // selects it again (that refills the details and stops a timer that never
  // expires); a click on empty space keeps the selection.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { forward_list_selection(); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The press of this click has selected the entry already, unless it was
    // selected before: then the click selects it again.
    const bool selected_by_press = selected_by_press_;
    selected_by_press_ = false;
    if (!syncing_ && item && !selected_by_press) logic_.list_click(list_->row(item));
  });
  // The viewport filter tracks mouse_down_, which forward_list_selection uses to tell a selection
  // made by a press from one made by the keyboard.
  list_->viewport()->installEventFilter(this);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    if (!syncing_) logic_.list_double_click();
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The selection the press made must be on the menu's items now, not at
    // the next turn of the event loop.
    sync_from_board();
    // popup_menu maps any value except BootLoaderContextMenu to the firmware popup; nothing is
    // shown if that menu is null.
    if (QMenu* menu = popup_menu(board_.ListBox1_popup)) menu->popup(list_->viewport()->mapToGlobal(pos));
  });

  const bool endless_boxes = layout_.endless_boxes;
  for (auto [control, caption] : {std::pair{&ControlBoard::CheckBox_fw, "endless Firmware Update"},
                                  std::pair{&ControlBoard::CheckBox_ping, "endless ping loop"}}) {
    // Without endless_boxes the loop stops at its first pair, so neither box is created or
    // registered, and the board's state for them reaches no widget.
    if (!endless_boxes) break;
    auto* box = named(new QCheckBox(QString::fromLatin1(caption)), control);
    connect(box, &QCheckBox::clicked, this, [this, box, id = control] { forward_click(box, id); });
    list_->add_footer_widget(box);
  }

  // The list has stretch 1 and takes the spare height; the group box keeps its size hint.
  column->addWidget(list_, 1);
  column->addWidget(build_group_box());
  return pane;
}

QWidget* TYOQConf_MainForm::build_group_box() {
  auto* group = named(new QGroupBox(QStringLiteral("Network Configuration")), &ControlBoard::GroupBox1);

  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(3);
  fields->setColumnStretch(1, 1);
  struct Field {
    ControlId edit;
    const char* label_name;
    const char* caption;
  };
  const Field current_rows[] = {
      {&ControlBoard::Edit2, "LabelIpAddress", "IP Address:"},
      {&ControlBoard::Edit3, "LabelMacAddress", "MAC Address:"},
      {&ControlBoard::Edit4, "LabelNetmask", "Netmask:"},
      {&ControlBoard::Edit5, "LabelGateway", "Gateway:"},
      {&ControlBoard::Edit1, "LabelHttpPort", "HTTP Port:"},
  };
  // The older window lists the MAC address first.
  const Field older_rows[] = {
      {&ControlBoard::Edit3, "LabelMacAddress", "MAC Address:"},
      {&ControlBoard::Edit2, "LabelIpAddress", "IP Address:"},
      {&ControlBoard::Edit4, "LabelNetmask", "Netmask:"},
      {&ControlBoard::Edit5, "LabelGateway", "Gateway:"},
      {&ControlBoard::Edit1, "LabelHttpPort", "HTTP Port:"},
  };
  int row = 0;
  // Both tables hold the same five fields; the layout flag only picks their order.
  for (const Field& f : layout_.mac_first ? older_rows : current_rows) {
    QLabel* label = plain_label(QString::fromLatin1(f.caption), group);
    label->setObjectName(QString::fromLatin1(f.label_name));
    auto* edit = named(new QLineEdit(group), f.edit);
    label->setBuddy(edit);
    edit->setAccessibleName(QString::fromLatin1(f.caption));
    // textEdited fires only for user edits and not for setText, so apply() writing the board's
    // text does not come back here; the syncing_ check covers the rest.
    connect(edit, &QLineEdit::textEdited, this, [this, id = f.edit](const QString& text) {
      if (!syncing_) logic_.edit_changed(id, text.toStdString());
    });
    fields->addWidget(label, row, 0);
    // The port field takes at most five characters and is only as wide as six zeros plus 16
    // pixels; left alignment stops the grid from stretching it.
    if (f.edit == &ControlBoard::Edit1) {
      edit->setMaxLength(5);
      edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
      fields->addWidget(edit, row, 1, Qt::AlignLeft);
    } else {
      fields->addWidget(edit, row, 1);
    }
    ++row;
  }
  // Edit3 is in both row tables, so the lookup finds it and the cast matches the QLineEdit created
  // above.
  qobject_cast<QLineEdit*>(widget_for(&ControlBoard::Edit3))->setReadOnly(true);

  // RadioButton1 and RadioButton2 become radio buttons, sharing the group as parent and thus
  // exclusive; every other control becomes a check box. Each one is registered and forwards its
  // clicks.
  auto make_box = [this, group](ControlId control, const char* caption) -> QAbstractButton* {
    const bool radio = control == &ControlBoard::RadioButton1 || control == &ControlBoard::RadioButton2;
    QAbstractButton* box = radio ? static_cast<QAbstractButton*>(new QRadioButton(group))
                                 : static_cast<QAbstractButton*>(new QCheckBox(group));
    box->setText(QString::fromLatin1(caption));
    named(box, control);
    connect(box, &QAbstractButton::clicked, this, [this, box, control] { forward_click(box, control); });
    return box;
  };
  using B = ControlBoard;

  // The reduced layout shows only the fields and two check boxes; the other option controls are
  // not created or registered.
  if (!layout_.full_options) {
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);
    column->addLayout(fields);
    column->addWidget(make_box(&B::CheckBox1, "use HTTP password"));
    column->addWidget(make_box(&B::CheckBox2, "TCP/IP-Settings by DHCP"));
    return group;
  }

  auto* options = new QGridLayout;
  options->setHorizontalSpacing(6);
  options->setVerticalSpacing(2);
  // The two long captions share the first column so the group fits the
  // 333-pixel pane.
  options->addWidget(make_box(&B::CheckBox2, "TCP/IP-Settings by DHCP"), 0, 0);
  options->addWidget(make_box(&B::CheckBox1, "Use HTTP password"), 1, 0);
  options->addWidget(make_box(&B::CheckBox5, "Enable IP ACL"), 0, 1);
  options->addWidget(make_box(&B::CheckBox6, "TVK serial debug"), 1, 1);
  options->setColumnStretch(2, 1);

  auto* link = new QGridLayout;
  link->setHorizontalSpacing(8);
  link->setVerticalSpacing(2);
  link->addWidget(make_box(&B::RadioButton1, "Auto-Neg."), 0, 0);
  // These initial checks hold only until the constructor's sync, which sets each button to the
  // board's value wherever the two differ.
  QAbstractButton* manual = make_box(&B::RadioButton2, "Manual:");
  manual->setChecked(true);
  link->addWidget(manual, 1, 0);
  QAbstractButton* ten = make_box(&B::CheckBox3, "10Mbps");
  ten->setChecked(true);
  link->addWidget(ten, 1, 1);
  link->addWidget(make_box(&B::CheckBox4, "100Mbps"), 1, 2);
  link->addWidget(make_box(&B::CheckBox7, "FD"), 1, 3);
  link->setColumnStretch(4, 1);
  // Registering Label2 lets its text follow the board's current-link value.
  QLabel* current = named(plain_label(QStringLiteral("Current link:"), group), &B::Label2);
  link->addWidget(current, 2, 0, 1, 5);

  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(6);
  column->addLayout(fields);
  column->addLayout(options);
  column->addLayout(link);
  return group;
}

QWidget* TYOQConf_MainForm::build_right_pane() {
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("RightPane"));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 4, 4, 4);
  column->setSpacing(4);

  auto* top = new QWidget(pane);
  top->setObjectName(QStringLiteral("TopPanel"));
  auto* lines = new QVBoxLayout(top);
  lines->setContentsMargins(2, 0, 2, 0);
  lines->setSpacing(2);
  // Without host_line, Label7 is never created or registered, so the board's Label7 reaches no
  // widget.
  for (ControlId name : {&ControlBoard::Label7, &ControlBoard::Label8, &ControlBoard::Label9}) {
    if (!layout_.host_line && name == &ControlBoard::Label7) continue;
    QLabel* label = named(plain_label(QString(), top), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The minimum height keeps a line's space even while the label is empty.
    label->setMinimumHeight(label->fontMetrics().height());
    lines->addWidget(label);
  }
  // The selected device's interface and warnings, shown only when there
  // are any.
  QLabel* notes = named(plain_label(QString(), top), &ControlBoard::Label10);
  notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes->setWordWrap(true);
  notes->setAccessibleName(QStringLiteral("Device warnings"));
  // Starts hidden; apply() shows it once the board marks Label10 visible.
  notes->hide();
  lines->addWidget(notes);

  memo_ = new LogView(log_, pane);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setAccessibleName(QStringLiteral("Log"));

  auto* bottom = new QWidget(pane);
  bottom->setObjectName(QStringLiteral("BottomPanel"));
  auto* strip = new QHBoxLayout(bottom);
  strip->setContentsMargins(0, 0, 0, 0);
  progress_ = new QProgressBar(bottom);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));  // mirrored from board.progress
  // The range of 0 to 100 holds only until the first sync, which takes the board's maximum.
  progress_->setTextVisible(layout_.gauge_percent);
  progress_->setFormat(QStringLiteral("%p%"));
  progress_->setAccessibleName(QStringLiteral("Progress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setFixedHeight(16);
  strip->addWidget(progress_);

  column->addWidget(top);
  column->addWidget(memo_, 1);
  column->addWidget(bottom);
  return pane;
}

QAction* TYOQConf_MainForm::add_action(QMenu* menu, const MenuEntry& e) {
  auto* action = new QAction(q(e.caption), this);
  const std::string_view name = control_name(e.item);
  action->setObjectName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  // The shortcut is skipped when the text is empty; otherwise it is parsed in portable form, e.g.
  // "Ctrl+A".
  if (*e.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut), QKeySequence::PortableText));
  action->setCheckable(e.kind == MenuEntry::Kind::CheckItem);
  action->setEnabled(e.enabled_at_start);
  // With no menu, the action sits directly on the menu bar.
  if (menu)
    menu->addAction(action);
  else
    menuBar()->addAction(action);
  connect(action, &QAction::triggered, this, [this, id = e.item] {
    if (!syncing_) logic_.command(id);
  });
  // Registration makes sync_from_board keep the action's enabled, visible, checked and text state
  // in line with the board.
  actions_.emplace_back(e.item, action);
  return action;
}

// The table is read once, in order. Each submenu is recorded under its id, so a later entry can
// find its parent; an entry whose parent has not appeared yet is dropped.
void TYOQConf_MainForm::build_menus() {
  using Kind = MenuEntry::Kind;
  std::vector<std::pair<ControlId, QMenu*>> submenus;
  firmware_popup_ = new QMenu(this);
  firmware_popup_->setObjectName(QStringLiteral("FirmwareContextMenu"));
  bootloader_popup_ = new QMenu(this);
  bootloader_popup_->setObjectName(QStringLiteral("BootLoaderContextMenu"));

  for (const MenuEntry& e : menus_) {
    QMenu* parent = nullptr;
    switch (e.home) {
      case MenuHome::MenuBar: break;
      case MenuHome::FirmwareContextMenu: parent = firmware_popup_; break;
      case MenuHome::BootLoaderContextMenu: parent = bootloader_popup_; break;
      case MenuHome::Submenu:
        for (const auto& [id, menu] : submenus)
          if (id == e.parent) parent = menu;
        if (!parent) continue;  // a table whose parent comes later is a bug
        break;
    }
    switch (e.kind) {
      case Kind::Separator:
        // A separator whose home is the menu bar has no menu to go into and is ignored.
        if (parent) parent->addSeparator();
        break;
      case Kind::Submenu: {
        QMenu* menu = parent ? parent->addMenu(q(e.caption)) : menuBar()->addMenu(q(e.caption));
        const std::string_view name = control_name(e.item);
        menu->setObjectName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        // The submenu's own action gets the same name and is registered, so the board can enable,
        // disable or hide the whole submenu.
        menu->menuAction()->setObjectName(menu->objectName());
        menu->menuAction()->setEnabled(e.enabled_at_start);
        submenus.emplace_back(e.item, menu);
        actions_.emplace_back(e.item, menu->menuAction());
        break;
      }
      case Kind::Item:
      case Kind::CheckItem:
        add_action(parent, e);
        break;
    }
  }
}

QMenu* TYOQConf_MainForm::popup_menu(PopupMenu which) const {
  return which == PopupMenu::BootLoaderContextMenu ? bootloader_popup_ : firmware_popup_;
}

// Finds the I/O ports dialog's children by their control names; a name without a matching child is
// skipped. The sync it schedules shows or hides both windows as the board says.
void TYOQConf_MainForm::attach(TForm1* io_ports, Teeprom_splash* splash) {
  io_ports_ = io_ports;
  splash_ = splash;
  if (io_ports) {
    for (const NamedIoControl& c : io_ports_controls()) {
      const QString name = QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
      if (auto* child = io_ports->findChild<QWidget*>(name)) io_widgets_.emplace_back(c.id, child);
    }
  }
  schedule_sync();
}

void TYOQConf_MainForm::forward_click(QAbstractButton* button, ControlId control) {
  // Clicks caused by a sync are not user input.
  if (syncing_) return;
  // A radio button unchecks its siblings itself; tell the logic about them
  // too, or the next sync would check them again.
  if (auto* radio = qobject_cast<QRadioButton*>(button); radio && radio->autoExclusive()) {
    for (const auto& [id, w] : widgets_) {
      auto* sibling = qobject_cast<QRadioButton*>(w.data());
      if (sibling && sibling != radio && sibling->autoExclusive() &&
          sibling->parentWidget() == radio->parentWidget())
        logic_.check_changed(id, sibling->isChecked());
    }
  }
  // The siblings' new states go in before the clicked control's, and the command comes last, so
  // the logic sees the final checked states when it runs.
  logic_.check_changed(control, button->isChecked());
  logic_.command(control);
}

void TYOQConf_MainForm::forward_list_selection() {
  if (syncing_) return;
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  // Row -1 means nothing is selected, e.g. after a click on empty space.
  const int row = selected.isEmpty() ? -1 : list_->row(selected.constFirst());
  if (row >= 0 && row != board_.ListBox1.item_index) {
    // Set only while the mouse is down, so the itemClicked of this click does not send the same
    // row again; keyboard moves leave it false.
    if (mouse_down_) selected_by_press_ = true;
    logic_.list_click(row);
  }
  // The highlight always shows the model's selection: a click on empty
  // space, or a row the logic refused, is put back.
  if (row != board_.ListBox1.item_index) schedule_sync();
}

bool TYOQConf_MainForm::eventFilter(QObject* watched, QEvent* event) {
  // Only the list viewport is watched; every event still goes on to the base filter and is never
  // consumed.
  if (list_ && watched == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      selected_by_press_ = false;  // a new click starts
      mouse_down_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      mouse_down_ = false;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TYOQConf_MainForm::schedule_sync() {
  // Coalesces: any number of board changes in one event-loop turn lead to one sync.
  if (sync_scheduled_) return;
  sync_scheduled_ = true;
  // With this as the context object, Qt drops the zero-delay call if the window is destroyed
  // first.
  QTimer::singleShot(0, this, [this] {
    if (sync_scheduled_) sync_from_board();
  });
}

void TYOQConf_MainForm::sync_from_board() {
  // Clearing the flag first turns an already queued deferred call into a no-op, and lets a change
  // made during this sync schedule a new one.
  sync_scheduled_ = false;
  ++sync_count_;
  // Every signal-driven handler checks syncing_, so widget changes made below are not forwarded to
  // the logic.
  syncing_ = true;
  for (const auto& [id, action] : actions_)
    if (action) apply(action, board_.*id);
  for (const auto& [id, widget] : widgets_)
    if (widget) apply(widget, board_.*id);
  for (const auto& [id, widget] : io_widgets_)
    if (widget) apply(widget, board_.TForm1.*id);
  if (io_ports_) show_window(io_ports_, board_.TForm1.shown);
  if (splash_) show_window(splash_, board_.Teeprom_splash.shown);
  apply_list();
  apply_focus();

  // An empty board caption keeps the current title.
  if (!board_.caption.empty() && windowTitle() != q(board_.caption)) setWindowTitle(q(board_.caption));
  // The application title has no place of its own here: Qt would append it
  // to every window caption, so it stays in the model (message-box captions).

  const int maximum = std::max(0, board_.ProgressBar1.max);
  if (progress_->maximum() != maximum) progress_->setRange(0, maximum);
  const int value = std::clamp(board_.ProgressBar1.position, 0, maximum);
  if (progress_->value() != value) progress_->setValue(value);

  syncing_ = false;
  emit synced();
}

void TYOQConf_MainForm::apply(QAction* action, const Control& s) {
  // The blocker stops setChecked and the other setters from emitting anything, so the logic is not
  // told about its own state.
  const QSignalBlocker block(action);
  if (action->isEnabled() != s.enabled) action->setEnabled(s.enabled);
  if (action->isVisible() != s.visible) action->setVisible(s.visible);
  if (action->isCheckable() && action->isChecked() != s.checked) action->setChecked(s.checked);
  // Menu captions are fixed; an empty board text leaves them alone.
  if (!s.text.empty() && action->text() != q(s.text)) action->setText(q(s.text));
}

void TYOQConf_MainForm::apply(QWidget* w, const Control& s) {
  const QSignalBlocker block(w);
  // WA_Disabled set means the widget is disabled now, so equality with s.enabled means the state
  // is wrong and is changed.
  if (w->testAttribute(Qt::WA_Disabled) == s.enabled) w->setEnabled(s.enabled);
  if (explicitly_hidden(w) == s.visible) w->setVisible(s.visible);

  const QString text = q(s.text);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->isCheckable() && button->isChecked() != s.checked) {
      if (!s.checked && button->autoExclusive()) {
        // An exclusive radio button cannot be unchecked directly; the link
        // controls are all cleared for a device without link mode.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
      } else {
        button->setChecked(s.checked);
      }
    }
    // Button and group captions change only for a non-empty board text; labels and edits below
    // take the text even when it is empty, which clears them.
    if (!s.text.empty() && button->text() != text) button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text() != text) label->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->text() != text) edit->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (!s.text.empty() && group->title() != text) group->setTitle(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // The combo box picks the entry whose text matches exactly; unknown text leaves its current
    // choice.
    const int index = combo->findText(text);
    if (index >= 0 && combo->currentIndex() != index) combo->setCurrentIndex(index);
  }
}

void TYOQConf_MainForm::apply_focus() {
  // The focus moves once per new focus_serial, not on every sync, so the user can leave the field
  // in between.
  if (board_.focus_serial == focus_applied_) return;
  focus_applied_ = board_.focus_serial;
  QWidget* w = board_.focus ? widget_for(board_.focus) : nullptr;
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  // Selecting the whole text lets the user's typing replace it.
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
}

void TYOQConf_MainForm::apply_list() {
  // Blocking the list's signals keeps these updates out of forward_list_selection.
  const QSignalBlocker block(list_);
  const DeviceList& ls = board_.ListBox1;
  const int count = static_cast<int>(ls.items.size());
  while (list_->count() > count) delete list_->takeItem(list_->count() - 1);
  for (int i = 0; i < list_->count(); ++i) {
    const QString text = q(ls.items[static_cast<std::size_t>(i)]);
    if (list_->item(i)->text() != text) list_->item(i)->setText(text);
  }
  for (int i = list_->count(); i < count; ++i) list_->addItem(q(ls.items[static_cast<std::size_t>(i)]));
  apply_list_warnings();
  // An item_index outside the list becomes -1, which clears the current row.
  const int index = ls.item_index >= 0 && ls.item_index < count ? ls.item_index : -1;
  if (list_->currentRow() != index) list_->setCurrentRow(index);
  // The highlight follows the selection even where the current row did not
  // change (a click on empty space cleared it).
  if (index >= 0 && !list_->item(index)->isSelected()) list_->item(index)->setSelected(true);
  if (list_->isEnabled() != ls.enabled) list_->setEnabled(ls.enabled);
}

// An entry with warnings carries the warning icon, and the warnings are its
// tooltip and accessible description. While any entry has one, the others
// carry a blank icon of the same size so the texts stay in one column.
void TYOQConf_MainForm::apply_list_warnings() {
  const DeviceList& ls = board_.ListBox1;
  bool any = false;
  for (int i = 0; i < list_->count(); ++i) any = any || ls.has_warning(i);
  // The icons are made once, the first time any entry has a warning.
  if (any && warning_icon_.isNull()) {
    // Small, so the entries keep the height of a line of text.
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list_);
    list_->setIconSize(QSize(side, side));
    warning_icon_ = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, list_);
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    blank_icon_ = QIcon(blank);
  }
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    QString warnings;
    if (ls.has_warning(i)) {
      for (const std::string& w : ls.warnings[static_cast<std::size_t>(i)]) {
        if (!warnings.isEmpty()) warnings += QLatin1Char('\n');
        warnings += QStringLiteral("Warning: ") + q(w);
      }
    }
    if (item->toolTip() != warnings) {
      item->setToolTip(warnings);
      item->setData(Qt::AccessibleDescriptionRole, warnings);
      item->setData(kWarningRole, !warnings.isEmpty());
    }
    // Without any warnings no entry has an icon, so the texts need no room for one.
    const QIcon icon = !any ? QIcon() : warnings.isEmpty() ? blank_icon_ : warning_icon_;
    // Comparing cache keys avoids setting the same icon again on every sync.
    if (item->icon().cacheKey() != icon.cacheKey()) item->setIcon(icon);
  }
}

// Only the first show centres the window again and calls form_show.
void TYOQConf_MainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  centre_on(this, nullptr);  // again, now that the frame is known
  logic_.form_show();
}

void TYOQConf_MainForm::closeEvent(QCloseEvent* event) {
  // form_close runs at most once, however many close events arrive; the close is always accepted.
  if (!closed_) {
    closed_ = true;
    logic_.form_close();
  }
  event->accept();
}

// Adds nothing and passes every argument to the base window.
TMainForm::TMainForm(ControlBoard& board, LogPane& log, FormLogic& logic, const MenuTable& menus,
                     QWidget* parent, WindowLayout layout)
    : TYOQConf_MainForm(board, log, logic, menus, parent, std::move(layout)) {}

}  // namespace tvk
