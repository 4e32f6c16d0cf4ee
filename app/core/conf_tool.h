#pragma once
// The configuration tool without its window: everything the main window
// does, as plain C++ on an injected transport, scheduler and dialogs. The Qt
// window mirrors board() and log() and forwards the user's actions here; the
// command-line front-end and the tests drive it directly.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/profile.h"
#include "app/model/control_board.h"
#include "app/model/log_pane.h"
#include "app/model/user_dialogs.h"
#include "app/shell/packet_capture.h"
#include "app/shell/support_bundle.h"
#include "discovery/device_warnings.h"
#include "operations/device_session.h"
#include "protocol/datagram_transport.h"
#include "protocol/scheduler.h"

namespace tvk {

struct TTVKDevice;

struct ConfToolOptions {
  std::string settings_path;  // the .ini file next to the program; empty: no file
  std::string source_id;      // identification string of the build; empty: the profile's
  bool service_mode = false;  // service mode from the command line (the older program)
  // The workstation's IPv4 subnets, for the warning about devices outside
  // all of them; empty: not known, no such warning.
  std::vector<Ipv4Subnet> workstation_subnets;
  // How many datagrams the capture for "Save Trace as pcap..." keeps.
  PacketCapture::Limits capture_limits = PacketCapture::kDefaultLimits;
};

class ConfTool {
 public:
  ConfTool(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
           ConfToolOptions options, const Profile& profile = tvk_conf_profile());
  ~ConfTool();
  ConfTool(const ConfTool&) = delete;
  ConfTool& operator=(const ConfTool&) = delete;

  ControlBoard& board();
  LogPane& log();
  const Profile& profile() const;

  // Window life.
  void form_create();  // once, before the window is shown
  void form_show();    // starts the search of all devices
  void form_close();   // writes the settings back

  // A menu item, button, check box or radio button of the main window.
  void command(ControlId control);
  // A button or check box of the IO-port dialog.
  void command(IoControlId control);
  // The user changed the text of an edit field.
  void edit_changed(ControlId field, const std::string& text);
  void edit_changed(IoControlId field, const std::string& text);
  // The user ticked or cleared a check box or radio button.
  void check_changed(ControlId box, bool checked);
  void check_changed(IoControlId box, bool checked);
  // ListBox1: the user selected entry `index` (by key or mouse), and a
  // double click on the selected entry.
  void list_click(int index);
  void list_double_click();
  // Lists a device another tool's search found as the one entry and selects
  // it, as a search that found only this device would: the tool then serves
  // that device without searching itself.
  void take_device(const TTVKDevice& device);

  // The folder that holds the program file: the firmware dialog opens there.
  void set_program_folder(const std::string& folder);

  // Where an EEPROM backup before a harmful command goes while no EEPROM
  // image has been saved or read in this run (the user's documents folder).
  void set_backup_folder(const std::string& folder);
  // Every datagram sent and received since the tool was made, the newest
  // kept (see packet_capture.h), whether or not "UDP Net-trace" is on.
  const PacketCapture& packet_capture() const;
  // Writes them as a pcap file (see pcap_file.h), also when there are none.
  // Returns an empty text on success, else the system's error text.
  std::string save_packet_capture(const std::string& path) const;
  // What "Save Support Bundle..." packs (see support_bundle.h): the log,
  // the capture, the listed devices with their warnings, the settings file,
  // the version and the host. The capture is referenced, not copied: use
  // the facts before the tool handles its next datagram.
  SupportFacts support_facts() const;
  // Writes that bundle. Returns an empty text on success, else what went wrong.
  std::string save_support_bundle(const std::string& path) const;

  // "Service Several Devices..." chosen with devices listed and the tool
  // idle: the window opens its batch dialog on devices().
  std::function<void()> on_service_several_devices;
  // The capture records the datagrams of `socket` instead of the tool's
  // transport: the window's one socket, when the tool talks through a
  // channel of it (protocol/datagram_mux.h) and a batch through others.
  void capture_from(DatagramTransport& socket);

  // True while a search, its name queries or any operation is under way.
  bool busy() const;
  // Called each time the tool becomes idle (busy() turns false).
  std::function<void()> on_idle;
  // How each device operation ended, as it ends.
  std::function<void(OperationKind kind, const Outcome& outcome)> on_outcome;
  // A search could not run: the tool's port could not be opened (the
  // platform's words; the error box has been shown too).
  std::function<void(const std::string& socket_error)> on_search_failed;

  // ---- what a search found ----
  // The devices the last search listed, in list order.
  const DeviceTable& devices() const;
  // How long a search collects replies from now on.
  void set_search_time(std::uint32_t ms);
  std::uint32_t search_time_ms() const;
  // True from the start of a search until its last name query is sent.
  bool searching() const;

  // The pause between firmware pages ("flash page interval" of the
  // settings file) from now on.
  void set_page_interval(std::uint32_t ms);

  // Today's date, for the MAC branding and the backup's name; the system's
  // unless set.
  void set_today(std::function<CalendarDate()> today);

  // ---- the selected device's session: its state, for tests and tools ----
  DeviceSession& session();
  const DeviceSession& session() const;
  // Whether the command has a handler in this program.
  bool handles(ControlId control) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The facts of a run without a window (a batch of the command line): the
// current program's name and version and the host; the caller adds the log,
// the capture and the devices.
SupportFacts command_line_support_facts(const std::string& settings_path);

}  // namespace tvk
