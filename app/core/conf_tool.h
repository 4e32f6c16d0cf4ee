#pragma once
// The configuration tool without its window: everything the main window
// TYOQConf_MainForm does, as plain C++ on an injected transport, scheduler
// and dialogs. The Qt window mirrors board() and log() and forwards the
// user's actions here; the command-line front-end and the tests drive it
// directly.

#include <memory>
#include <string>

#include "app/model/control_board.h"
#include "app/model/log_pane.h"
#include "app/model/user_dialogs.h"
#include "protocol/datagram_transport.h"
#include "protocol/scheduler.h"

namespace tvk {

struct ConfToolOptions {
  std::string settings_path;  // the .ini file next to the program; empty: no file
  std::string source_id;      // identification string of the build
};

class ConfTool {
 public:
  ConfTool(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
           ConfToolOptions options);
  ~ConfTool();
  ConfTool(const ConfTool&) = delete;
  ConfTool& operator=(const ConfTool&) = delete;

  ControlBoard& board();
  LogPane& log();

  // Window life.
  void form_create();  // once, before the window is shown
  void form_show();    // starts the search of all devices
  void form_close();   // writes the settings back

  // A menu item, button or check box given by its object name
  // ("AllDevices1", "Debug1", "SaveConfig2", "RadioButton1", ...).
  void command(const std::string& object_name);
  // The user changed the text of an edit field ("Edit1" ...).
  void edit_changed(const std::string& object_name, const std::string& text);
  // The user ticked or cleared a check box or radio button.
  void check_changed(const std::string& object_name, bool checked);
  // ListBox1: a click on entry index, and a double click.
  void list_click(int index);
  void list_double_click();

  // True while a search, its name queries or any operation is under way.
  bool busy() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvk
