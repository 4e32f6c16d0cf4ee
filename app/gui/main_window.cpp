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
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/main_menu.h"
#include "app/gui/device_list.h"
#include "app/gui/eeprom_splash.h"
#include "app/gui/io_ports_dialog.h"
#include "app/gui/log_view.h"
#include "app/gui/window_placement.h"

namespace tvk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Menu shortcuts come before the text fields' own keys: Ctrl+A searches all
// devices also while an edit field or the log pane has the focus.
class MenuShortcutsFirst final : public QObject {
 public:
  using QObject::QObject;

 protected:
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

}  // namespace

TYOQConf_MainForm::TYOQConf_MainForm(ControlBoard& board, LogPane& log, FormLogic& logic,
                                     QWidget* parent)
    : QMainWindow(parent), board_(board), log_(log), logic_(logic) {
  setObjectName(QStringLiteral("YOQConf_MainForm"));
  setWindowTitle(QStringLiteral("Search network devices"));

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setChildrenCollapsible(false);
  left_pane_ = build_left_pane();
  splitter_->addWidget(left_pane_);
  splitter_->addWidget(build_right_pane());
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kLeftPaneWidth, kStartWidth - kLeftPaneWidth - kSplitterWidth});
  setCentralWidget(splitter_);

  build_menus();
  auto* shortcuts_first = new MenuShortcutsFirst(this);
  memo_->installEventFilter(shortcuts_first);
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(shortcuts_first);
  resize(kStartWidth, kStartHeight);
  centre_on(this, nullptr);

  board_.on_change = [this] { schedule_sync(); };
  sync_from_board();
}

TYOQConf_MainForm::~TYOQConf_MainForm() { board_.on_change = nullptr; }

template <typename W>
W* TYOQConf_MainForm::named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  add_mirror(name, widget);
  return widget;
}

void TYOQConf_MainForm::add_mirror(const std::string& board_name, QWidget* widget) {
  widgets_[board_name] = widget;
}

QWidget* TYOQConf_MainForm::build_left_pane() {
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("LeftPane"));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(4, 4, 0, 4);
  column->setSpacing(4);

  list_ = new DeviceList(pane);
  list_->setObjectName(QStringLiteral("ListBox1"));  // mirrored from board.list
  list_->setToolTip(QStringLiteral("double-click list entry to start Browser"));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Keys select at once; the mouse selects with the click, also on the entry
  // already selected (that refills the details and stops a timer that never
  // expires).
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!syncing_ && row >= 0 && QGuiApplication::mouseButtons() == Qt::NoButton)
      logic_.list_click(row);
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!syncing_ && item) logic_.list_click(list_->row(item));
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    if (!syncing_) logic_.list_double_click();
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QMenu* menu = popup_menu(board_.list.popup_menu))
      menu->popup(list_->viewport()->mapToGlobal(pos));
  });

  for (auto [name, caption] : {std::pair{"CheckBox_fw", "endless Firmware Update"},
                               std::pair{"CheckBox_ping", "endless ping loop"}}) {
    auto* box = named(new QCheckBox(QString::fromLatin1(caption)), name);
    connect(box, &QCheckBox::clicked, this, [this, box, n = std::string(name)] { forward_click(box, n); });
    list_->add_footer_widget(box);
  }

  column->addWidget(list_, 1);
  column->addWidget(build_group_box());
  return pane;
}

QWidget* TYOQConf_MainForm::build_group_box() {
  auto* group = named(new QGroupBox(QStringLiteral("Network Configuration")), "GroupBox1");

  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(3);
  fields->setColumnStretch(1, 1);
  struct Field {
    const char* edit;
    const char* label_name;
    const char* caption;
  };
  const Field rows[] = {
      {"Edit2", "LabelIpAddress", "IP Address:"},
      {"Edit3", "LabelMacAddress", "MAC Address:"},
      {"Edit4", "LabelNetmask", "Netmask:"},
      {"Edit5", "LabelGateway", "Gateway:"},
      {"Edit1", "LabelHttpPort", "HTTP Port:"},
  };
  int row = 0;
  for (const Field& f : rows) {
    QLabel* label = plain_label(QString::fromLatin1(f.caption), group);
    label->setObjectName(QString::fromLatin1(f.label_name));
    auto* edit = named(new QLineEdit(group), f.edit);
    label->setBuddy(edit);
    connect(edit, &QLineEdit::textEdited, this, [this, n = std::string(f.edit)](const QString& text) {
      if (!syncing_) logic_.edit_changed(n, text.toStdString());
    });
    fields->addWidget(label, row, 0);
    if (std::string(f.edit) == "Edit1") {
      edit->setMaxLength(5);
      edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
      fields->addWidget(edit, row, 1, Qt::AlignLeft);
    } else {
      fields->addWidget(edit, row, 1);
    }
    ++row;
  }
  qobject_cast<QLineEdit*>(widgets_.at("Edit3").data())->setReadOnly(true);

  auto make_box = [this, group](const char* name, const char* caption) -> QAbstractButton* {
    QAbstractButton* box = std::string(name).rfind("RadioButton", 0) == 0
                               ? static_cast<QAbstractButton*>(new QRadioButton(group))
                               : static_cast<QAbstractButton*>(new QCheckBox(group));
    box->setText(QString::fromLatin1(caption));
    named(box, name);
    connect(box, &QAbstractButton::clicked, this, [this, box, n = std::string(name)] { forward_click(box, n); });
    return box;
  };

  auto* options = new QGridLayout;
  options->setHorizontalSpacing(6);
  options->setVerticalSpacing(2);
  // The two long captions share the first column so the group fits the
  // 333-pixel pane.
  options->addWidget(make_box("CheckBox2", "TCP/IP-Settings by DHCP"), 0, 0);
  options->addWidget(make_box("CheckBox1", "Use HTTP password"), 1, 0);
  options->addWidget(make_box("CheckBox5", "Enable IP ACL"), 0, 1);
  options->addWidget(make_box("CheckBox6", "TVK serial debug"), 1, 1);
  options->setColumnStretch(2, 1);

  auto* link = new QGridLayout;
  link->setHorizontalSpacing(8);
  link->setVerticalSpacing(2);
  link->addWidget(make_box("RadioButton1", "Auto-Neg."), 0, 0);
  QAbstractButton* manual = make_box("RadioButton2", "Manual:");
  manual->setChecked(true);
  link->addWidget(manual, 1, 0);
  QAbstractButton* ten = make_box("CheckBox3", "10Mbps");
  ten->setChecked(true);
  link->addWidget(ten, 1, 1);
  link->addWidget(make_box("CheckBox4", "100Mbps"), 1, 2);
  link->addWidget(make_box("CheckBox7", "FD"), 1, 3);
  link->setColumnStretch(4, 1);
  QLabel* current = named(plain_label(QStringLiteral("Current link:"), group), "Label2");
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
  for (const char* name : {"Label7", "Label8", "Label9"}) {
    QLabel* label = named(plain_label(QString(), top), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumHeight(label->fontMetrics().height());
    lines->addWidget(label);
  }

  memo_ = new LogView(log_, pane);
  named(memo_, "Memo1");

  auto* bottom = new QWidget(pane);
  bottom->setObjectName(QStringLiteral("BottomPanel"));
  auto* strip = new QHBoxLayout(bottom);
  strip->setContentsMargins(0, 0, 0, 0);
  progress_ = new QProgressBar(bottom);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));  // mirrored from board.progress
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setFixedHeight(16);
  strip->addWidget(progress_);

  column->addWidget(top);
  column->addWidget(memo_, 1);
  column->addWidget(bottom);
  return pane;
}

QAction* TYOQConf_MainForm::add_action(QMenu* menu, const std::string& name, const std::string& caption,
                                       const std::string& shortcut, bool checkable, bool enabled) {
  auto* action = new QAction(q(caption), this);
  action->setObjectName(q(name));
  if (!shortcut.empty()) action->setShortcut(QKeySequence(q(shortcut), QKeySequence::PortableText));
  action->setCheckable(checkable);
  action->setEnabled(enabled);
  if (menu)
    menu->addAction(action);
  else
    menuBar()->addAction(action);
  connect(action, &QAction::triggered, this, [this, name] {
    if (!syncing_) logic_.command(name);
  });
  actions_[name] = action;
  return action;
}

void TYOQConf_MainForm::build_menus() {
  using Kind = MenuEntry::Kind;
  std::unordered_map<std::string, QMenu*> menus;

  auto build = [&](const std::vector<MenuEntry>& table, bool popups) {
    for (const MenuEntry& e : table) {
      QMenu* parent = nullptr;
      if (!e.parent.empty()) {
        auto it = menus.find(e.parent);
        if (it == menus.end() && popups) {
          auto* popup = new QMenu(this);
          popup->setObjectName(q(e.parent));
          popups_[e.parent] = popup;
          it = menus.emplace(e.parent, popup).first;
        }
        if (it == menus.end()) continue;  // a table whose parent comes later is a bug
        parent = it->second;
      }
      switch (e.kind) {
        case Kind::Separator:
          if (parent) parent->addSeparator();
          break;
        case Kind::Submenu: {
          QMenu* menu = parent ? parent->addMenu(q(e.caption)) : menuBar()->addMenu(q(e.caption));
          menu->setObjectName(q(e.name));
          menu->menuAction()->setObjectName(q(e.name));
          menu->menuAction()->setEnabled(e.enabled_at_start);
          menus[e.name] = menu;
          actions_[e.name] = menu->menuAction();
          break;
        }
        case Kind::Item:
        case Kind::CheckItem:
          add_action(parent, e.name, e.caption, e.shortcut, e.kind == Kind::CheckItem, e.enabled_at_start);
          break;
      }
    }
  };
  build(main_menu(), false);
  build(list_popup_menus(), true);
}

QMenu* TYOQConf_MainForm::popup_menu(const std::string& name) const {
  auto it = popups_.find(name);
  return it == popups_.end() ? nullptr : it->second;
}

void TYOQConf_MainForm::attach(TForm1* io_ports, Teeprom_splash* splash) {
  if (io_ports) {
    add_mirror(TForm1::kBoardName, io_ports);
    for (QWidget* child : io_ports->findChildren<QWidget*>()) {
      if (!child->objectName().isEmpty() && child->objectName() != QLatin1String("qt_scrollarea_viewport"))
        add_mirror(TForm1::board_name(child->objectName()), child);
    }
  }
  if (splash) add_mirror(Teeprom_splash::kBoardName, splash);
  schedule_sync();
}

void TYOQConf_MainForm::forward_click(QAbstractButton* button, const std::string& board_name) {
  if (syncing_) return;
  // A radio button unchecks its siblings itself; tell the logic about them
  // too, or the next sync would check them again.
  if (auto* radio = qobject_cast<QRadioButton*>(button); radio && radio->autoExclusive()) {
    for (QRadioButton* sibling : button->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
      if (sibling != radio && sibling->autoExclusive() && !sibling->objectName().isEmpty())
        logic_.check_changed(sibling->objectName().toStdString(), sibling->isChecked());
    }
  }
  logic_.check_changed(board_name, button->isChecked());
  logic_.command(board_name);
}

void TYOQConf_MainForm::schedule_sync() {
  if (sync_scheduled_) return;
  sync_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (sync_scheduled_) sync_from_board();
  });
}

void TYOQConf_MainForm::sync_from_board() {
  sync_scheduled_ = false;
  ++sync_count_;
  syncing_ = true;
  for (const auto& [name, state] : board_.all()) {
    if (auto it = actions_.find(name); it != actions_.end() && it->second) apply(it->second, state);
    if (auto it = widgets_.find(name); it != widgets_.end() && it->second) apply(it->second, state);
  }
  apply_list();

  if (!board_.caption.empty() && windowTitle() != q(board_.caption)) setWindowTitle(q(board_.caption));
  // The application title has no place of its own here: Qt would append it
  // to every window caption, so it stays in the model (message-box captions).

  const int maximum = std::max(0, board_.progress_max);
  if (progress_->maximum() != maximum) progress_->setRange(0, maximum);
  const int value = std::clamp(board_.progress, 0, maximum);
  if (progress_->value() != value) progress_->setValue(value);

  syncing_ = false;
  emit synced();
}

void TYOQConf_MainForm::apply(QAction* action, const ControlState& s) {
  const QSignalBlocker block(action);
  if (action->isEnabled() != s.enabled) action->setEnabled(s.enabled);
  if (action->isVisible() != s.visible) action->setVisible(s.visible);
  if (action->isCheckable() && action->isChecked() != s.checked) action->setChecked(s.checked);
  // Menu captions are fixed; an empty board text leaves them alone.
  if (!s.text.empty() && action->text() != q(s.text)) action->setText(q(s.text));
}

void TYOQConf_MainForm::apply(QWidget* w, const ControlState& s) {
  const QSignalBlocker block(w);
  if (w->isWindow()) {  // TForm1, Teeprom_splash
    if (w->isVisible() != s.visible) {
      if (s.visible) {
        w->show();
        w->raise();
        w->activateWindow();
      } else {
        w->hide();
      }
    }
    return;
  }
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
    if (!s.text.empty() && button->text() != text) button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text() != text) label->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->text() != text) edit->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (!s.text.empty() && group->title() != text) group->setTitle(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int index = combo->findText(text);
    if (index >= 0 && combo->currentIndex() != index) combo->setCurrentIndex(index);
  }
}

void TYOQConf_MainForm::apply_list() {
  const QSignalBlocker block(list_);
  const ListBoxState& ls = board_.list;
  const int count = static_cast<int>(ls.items.size());
  while (list_->count() > count) delete list_->takeItem(list_->count() - 1);
  for (int i = 0; i < list_->count(); ++i) {
    const QString text = q(ls.items[static_cast<std::size_t>(i)]);
    if (list_->item(i)->text() != text) list_->item(i)->setText(text);
  }
  for (int i = list_->count(); i < count; ++i) list_->addItem(q(ls.items[static_cast<std::size_t>(i)]));
  const int index = ls.item_index >= 0 && ls.item_index < count ? ls.item_index : -1;
  if (list_->currentRow() != index) list_->setCurrentRow(index);
  if (list_->isEnabled() != ls.enabled) list_->setEnabled(ls.enabled);
}

void TYOQConf_MainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  centre_on(this, nullptr);  // again, now that the frame is known
  logic_.form_show();
}

void TYOQConf_MainForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    logic_.form_close();
  }
  event->accept();
}

}  // namespace tvk
