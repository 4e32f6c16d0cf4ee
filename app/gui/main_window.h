#pragma once
// TYOQConf_MainForm, the main window: device list, network configuration,
// log pane and menus. It holds no logic. It mirrors the ControlBoard (once
// per turn of the event loop, however many changes came) and the LogPane,
// and hands every user action to the FormLogic by object name.

#include <QMainWindow>
#include <QPointer>
#include <string>
#include <unordered_map>

#include "app/gui/form_logic.h"
#include "app/model/control_board.h"
#include "app/model/log_pane.h"

class QAbstractButton;
class QAction;
class QGroupBox;
class QMenu;
class QProgressBar;
class QSplitter;

namespace tvk {

class DeviceList;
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

  TYOQConf_MainForm(ControlBoard& board, LogPane& log, FormLogic& logic, QWidget* parent = nullptr);
  ~TYOQConf_MainForm() override;

  // Takes the IO-port dialog and the wait splash into the mirroring: the
  // board entries "TForm1" and "Teeprom_splash" show and hide them, and
  // "TForm1.<control>" drives the dialog's controls.
  void attach(TForm1* io_ports, Teeprom_splash* splash);

  // Applies the whole board to the widgets and actions now. Normally it
  // runs by itself once per event-loop turn after the board changed.
  void sync_from_board();
  bool sync_pending() const { return sync_scheduled_; }
  int sync_count() const { return sync_count_; }

  // True when the board entry of this name drives a widget or an action
  // ("ListBox1" and "ProgressBar1" follow board.list and board.progress).
  bool mirrors(const std::string& board_name) const {
    return widgets_.count(board_name) != 0 || actions_.count(board_name) != 0;
  }

  LogView* log_view() const { return memo_; }
  DeviceList* device_list() const { return list_; }
  QWidget* left_pane() const { return left_pane_; }
  QSplitter* splitter() const { return splitter_; }
  // "FirmwareContextMenu" or "BootLoaderContextMenu".
  QMenu* popup_menu(const std::string& name) const;

 signals:
  // After every sync_from_board().
  void synced();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* build_left_pane();
  QWidget* build_group_box();
  QWidget* build_right_pane();
  void build_menus();

  template <typename W>
  W* named(W* widget, const char* name);
  void add_mirror(const std::string& board_name, QWidget* widget);
  QAction* add_action(QMenu* menu, const std::string& name, const std::string& caption,
                      const std::string& shortcut, bool checkable, bool enabled);

  void forward_click(QAbstractButton* button, const std::string& board_name);
  void schedule_sync();
  void apply(QWidget* widget, const ControlState& state);
  void apply(QAction* action, const ControlState& state);
  void apply_list();

  ControlBoard& board_;
  LogPane& log_;
  FormLogic& logic_;

  std::unordered_map<std::string, QPointer<QWidget>> widgets_;
  std::unordered_map<std::string, QPointer<QAction>> actions_;
  std::unordered_map<std::string, QMenu*> popups_;

  DeviceList* list_ = nullptr;
  LogView* memo_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* left_pane_ = nullptr;
  QSplitter* splitter_ = nullptr;

  bool sync_scheduled_ = false;
  bool syncing_ = false;
  int sync_count_ = 0;
  bool shown_once_ = false;
  bool closed_ = false;
};

}  // namespace tvk
