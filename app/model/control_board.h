#pragma once
// The state of every named control of the main window, the IO-port dialog
// and the wait splash as plain data. The rules that enable, show, check and
// fill controls write here; the windows only mirror it, so flow tests read
// the same state without a display.
//
// Every control is a member named like its component (board.Edit2.text,
// board.SaveConfig1.enabled): a misspelled name does not compile. The
// controls are listed once, below; the list gives both the members and the
// table of object names the windows mirror by.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/device_list.h"

namespace tvk {

struct Control {
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  std::string text;  // caption of a label, item or window, content of an edit field
};

// The main window's controls: menu items (main menu, then the two pop-up
// menus of the device list), then the widgets.
#define TVK_MAIN_FORM_CONTROLS(X)                                                                \
  X(Search1) X(AllDevices1) X(BootLoaderModeDevices1) X(LaunchBrowser1) X(ProgramDevice1)        \
  X(SaveConfig1) X(FirmwareUpdate1) X(ReloadFirmware1) X(EnterFirmware1) X(DeleteEEProm2)        \
  X(FormarEEProm1) X(ReadEEProm1) X(WriteEEProm1) X(ReadWriteIOPort1) X(P341) X(ON1) X(OFF1)     \
  X(oggle8x1) X(YOQping1) X(ServiceSeveralDevices1) X(Options1) X(Debug1) X(VerifyAfterUpdate1) X(SaveLogfile1)            \
  X(SaveTracePcap1)                                                                              \
  X(SaveSupportBundle1) X(N1) X(VendorWeb1) X(TVKConfexeFAQ1) X(About1)                          \
  X(LaunchBrowser2) X(SaveConfig2) X(FirmwareUpdate2) X(FormatEEProm1) X(MACAddress1)            \
  X(GroupBox1) X(Edit1) X(Edit2) X(Edit3) X(Edit4) X(Edit5)                                      \
  X(CheckBox1) X(CheckBox2) X(CheckBox3) X(CheckBox4) X(CheckBox5) X(CheckBox6) X(CheckBox7)     \
  X(RadioButton1) X(RadioButton2) X(Label2) X(Label7) X(Label8) X(Label9) X(Label10)            \
  X(CheckBox_fw) X(CheckBox_ping)

// TForm1, "Read/Write IO Ports": port choice, the eight bit boxes
// CheckBox1 (bit 0) to CheckBox8 (bit 7), Auto-Write (CheckBox9), Read,
// Write, Close.
#define TVK_IO_PORTS_CONTROLS(X)                                                                 \
  X(ComboBox1) X(CheckBox1) X(CheckBox2) X(CheckBox3) X(CheckBox4) X(CheckBox5) X(CheckBox6)     \
  X(CheckBox7) X(CheckBox8) X(CheckBox9) X(Button1) X(Button2) X(Button3)

struct IoPortsForm {
  bool shown = false;  // the dialog itself
#define TVK_DECLARE_CONTROL(name) Control name;
  TVK_IO_PORTS_CONTROLS(TVK_DECLARE_CONTROL)
};

struct SplashForm {
  bool shown = false;  // modal to the user while shown
};

// The pop-up menu of ListBox1.
enum class PopupMenu { FirmwareContextMenu, BootLoaderContextMenu };

struct ProgressState {
  int position = 0;
  int max = 100;
};

class ControlBoard {
 public:
  TVK_MAIN_FORM_CONTROLS(TVK_DECLARE_CONTROL)

  DeviceList ListBox1;  // entries and selection, filled by the search
  PopupMenu ListBox1_popup = PopupMenu::FirmwareContextMenu;
  ProgressState ProgressBar1;
  IoPortsForm TForm1;
  SplashForm Teeprom_splash;

  std::string caption;  // the main window's caption
  std::string application_title;

  // A request to move the keyboard focus to a field and select its text;
  // the serial grows with every request so the same field can be asked for
  // twice.
  Control ControlBoard::*focus = nullptr;
  std::uint32_t focus_serial = 0;
  void focus_and_select(Control ControlBoard::*field) {
    focus = field;
    ++focus_serial;
  }

  // Tells the window that something changed; the window syncs once per turn
  // of its event loop however many changes came.
  void touch() {
    if (on_change) on_change();
  }
  std::function<void()> on_change;
};
#undef TVK_DECLARE_CONTROL

// A control of the main window, and one of the IO-port dialog, as a value:
// what a menu row, a command or a mirror refers to.
using ControlId = Control ControlBoard::*;
using IoControlId = Control IoPortsForm::*;

struct NamedControl {
  std::string_view name;  // the object name, "SaveConfig1"
  ControlId id;
};
struct NamedIoControl {
  std::string_view name;
  IoControlId id;
};

// Every control of the main window and of the dialog, in declaration order.
const std::vector<NamedControl>& main_form_controls();
const std::vector<NamedIoControl>& io_ports_controls();

// The object name of a control ("" for none).
std::string_view control_name(ControlId id);
std::string_view control_name(IoControlId id);

}  // namespace tvk
