#pragma once
// TYOQConf_MainForm, the main window: device list, network configuration,
// log pane and menus. It holds no logic. It mirrors the ControlBoard (once
// per turn of the event loop, however many changes came) and the LogPane,
// and hands every user action to the FormLogic by control. The menus are
// built from the program's menu table.

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/form_logic.h"
#include "app/core/profile.h"
#include "app/model/control_board.h"
#include "app/model/log_pane.h"
#include "app/model/main_menu.h"

class QAbstractButton;
class QAction;
class QGroupBox;
class QMenu;
class QProgressBar;
class QSplitter;

namespace tvk {

class DeviceListBox;
class LogView;
class TForm1;
class Teeprom_splash;


class TYOQConf_MainForm : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kStartWidth = 799;
  static constexpr int kStartHeight = 484;
  static constexpr int kLeftPaneWidth = 333;
  static constexpr int kSplitterWidth = 8;

  TYOQConf_MainForm(ControlBoard& board, LogPane& log, FormLogic& logic, const MenuTable& menus,
                    QWidget* parent = nullptr, WindowLayout layout = {});
  ~TYOQConf_MainForm() override;

  // Takes the IO-port dialog and the wait splash into the mirroring:
  // board.TForm1 and board.Teeprom_splash show and hide them, and the
  // members of board.TForm1 drive the dialog's controls.
  void attach(TForm1* io_ports, Teeprom_splash* splash);

  // Applies the whole board to the widgets and actions now. Normally it
  // runs by itself once per event-loop turn after the board changed.
  void sync_from_board();
  bool sync_pending() const { return sync_scheduled_; }
  int sync_count() const { return sync_count_; }

  // The widget or action that mirrors a control (nullptr when none does).
  QWidget* widget_for(ControlId control) const;
  QAction* action_for(ControlId control) const;
  QWidget* widget_for(IoControlId control) const;

  LogView* log_view() const { return memo_; }
  DeviceListBox* device_list() const { return list_; }
  QWidget* left_pane() const { return left_pane_; }
  QSplitter* splitter() const { return splitter_; }
  QMenu* popup_menu(PopupMenu which) const;

  // The item data role that is true for a list entry marked with a warning.
  static constexpr int kWarningRole = Qt::UserRole + 1;

 signals:
  // After every sync_from_board().
  void synced();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* build_left_pane();
  QWidget* build_group_box();
  QWidget* build_right_pane();
  void build_menus();

  template <typename W>
  W* named(W* widget, ControlId control);
  QAction* add_action(QMenu* menu, const MenuEntry& entry);

  void forward_click(QAbstractButton* button, ControlId control);
  void forward_list_selection();
  void schedule_sync();
  void apply(QWidget* widget, const Control& state);
  void apply(QAction* action, const Control& state);
  void apply_list();
  void apply_list_warnings();
  void apply_focus();

  ControlBoard& board_;
  const WindowLayout layout_;
  LogPane& log_;
  FormLogic& logic_;
  const MenuTable& menus_;

  std::vector<std::pair<ControlId, QPointer<QWidget>>> widgets_;
  std::vector<std::pair<ControlId, QPointer<QAction>>> actions_;
  std::vector<std::pair<IoControlId, QPointer<QWidget>>> io_widgets_;
  QPointer<TForm1> io_ports_;
  QPointer<Teeprom_splash> splash_;
  QMenu* firmware_popup_ = nullptr;
  QMenu* bootloader_popup_ = nullptr;
  QIcon warning_icon_;
  QIcon blank_icon_;
  std::uint32_t focus_applied_ = 0;

  DeviceListBox* list_ = nullptr;
  LogView* memo_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* left_pane_ = nullptr;
  QSplitter* splitter_ = nullptr;

  bool mouse_down_ = false;         // a mouse button is down on the list
  bool selected_by_press_ = false;  // the current click's press selected an entry
  bool sync_scheduled_ = false;
  bool syncing_ = false;
  int sync_count_ = 0;
  bool shown_once_ = false;
  bool closed_ = false;
};

// TMainForm, the older program's main window.
class TMainForm : public TYOQConf_MainForm {
  Q_OBJECT

 public:
  TMainForm(ControlBoard& board, LogPane& log, FormLogic& logic, const MenuTable& menus,
            QWidget* parent = nullptr, WindowLayout layout = older_window_layout());
};

}  // namespace tvk
