#pragma once
// The parts of ConfTool, visible to the tests that drive whole flows.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/conf_tool.h"
#include "app/core/eeprom_backup.h"
#include "app/core/firmware_commands.h"
#include "app/core/io_commands.h"
#include "app/core/profile_dialogs.h"
#include "app/shell/app_settings.h"
#include "app/shell/version_record.h"
#include "discovery/device_search.h"
#include "discovery/device_selection.h"
#include "discovery/name_query.h"
#include "discovery/tvk_udp.h"
#include "operations/device_session.h"
#include "protocol/request_engine.h"

namespace tvk {

struct ConfTool::Impl final : SearchEvents, SessionHost {
  Impl(ConfTool& owner, DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
       ConfToolOptions options, const Profile& profile);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ConfTool& owner;
  DatagramTransport& transport;
  const Profile& profile;
  ProfileDialogs dialogs;
  ConfToolOptions options;

  ControlBoard board;
  LogPane log;
  // The selected device: the engine and every device operation.
  DeviceSession session;
  RequestEngine& engine;  // the session's; the search shares it
  DeviceTable table;
  NameQuery name_query;
  DeviceSearch search;
  EepromBackup backup{session, *this};  // the backup before harm (backup_offer.cpp)
  IoCommands io{*this};  // IO ports, network chip, ping (io_commands.cpp)
  FirmwareCommands firmware{*this};  // firmware update and reload (firmware_commands.cpp)
  // Today's date for the MAC branding; the system's unless a test fixes it.
  std::function<CalendarDate()> today;
  std::string eeprom_folder;  // where the last EEPROM image was saved or read
  std::string default_backup_folder;  // for a backup while eeprom_folder is empty

  VersionRecord version;
  std::string host_description;
  AppSettings settings;
  std::uint32_t flash_page_interval = 0;  // the page-pacing timer's interval
  std::string last_log_file = "logfile";
  // The transport's packet tap fills it from the start, whether or not
  // "UDP Net-trace" is on: a technician who meets a problem can send the
  // datagrams that led to it without having to reproduce it first.
  PacketCapture capture;
  std::string last_trace_file = "trace.pcap";
  bool was_busy = false;
  // The verification that follows a completed update, on a turn of its own.
  Scheduler::TaskId verify_task = 0;

  // What each command does; every menu item of the program has an entry.
  std::vector<std::pair<ControlId, std::function<void()>>> commands;
  std::vector<std::pair<IoControlId, std::function<void()>>> io_commands;

  // SearchEvents
  void search_started() override;
  void search_running() override;
  void device_listed(int index) override;
  void list_changed() override {
    show_warnings();
    board.touch();
  }
  void search_progress() override;
  void search_ended(int count) override;
  void search_finished() override;
  void list_full(int limit) override;
  void search_failed(const std::string& socket_error) override {
    if (owner.on_search_failed) owner.on_search_failed(socket_error);
  }

  // SessionHost: what the operations tell the window.
  void log_line(const std::string& line) override { log.append(line); }
  void message_box(BoxIcon icon, const std::string& caption, const std::string& text) override {
    dialogs.message_box(icon, caption, text);
  }
  void operation_finished(OperationKind kind, const Outcome& outcome) override;
  void firmware_progress(int position, int max) override;
  void upload_started() override;
  void upload_ended() override;
  void error_box_then(const std::string& text, std::function<void()> closed) override {
    dialogs.message_box_then(BoxIcon::Error, "ERROR", text, std::move(closed));
  }
  void file_error_box(const std::string& text) override {
    dialogs.message_box(BoxIcon::Error, "ERROR", text, BoxOwner::MainWindow);
  }
  std::string last_log_line() const override { return log.last_line(); }
  void delete_last_log_line() override { log.delete_last_line(); }
  void play_asterisk() override { dialogs.play_sound(UserDialogs::Sound::Asterisk); }
  bool endless_update() const override { return board.CheckBox_fw.checked; }
  void restart_update() override;
  std::uint32_t page_interval_ms() const override { return flash_page_interval; }
  void erase_splash(bool shown) override {
    board.Teeprom_splash.shown = shown;
    board.touch();
  }
  void io_value(std::uint8_t value) override;
  bool may_ping() override;
  bool endless_ping() const override { return board.CheckBox_ping.checked; }
  void set_ping_progress_max(int max) override;
  void advance_ping_progress() override;

  void wire_engine();
  void wire_commands();
  void load_settings_file();
  void check_idle();

  // The application title: "TVK_Conf.exe v1.44", or the bare program name.
  std::string title_text() const {
    return profile.title_has_revision ? profile.program_file_name + " v" + version.revision_text
                                      : profile.program_file_name;
  }
  const TTVKDevice* selected() const { return selected_record(table, board.ListBox1); }

  void select();  // ListBox1Click
  // Marks the list entries with warnings and fills Label10 with the
  // selected device's interface and warnings.
  void show_warnings();
  void show_link(const DeviceDetails& d);
  // The older program's two version labels: bare, or with the record's
  // protocol version and product version.
  void show_older_version_labels(const TTVKDevice* record);
  void trace(const char* direction, const std::uint8_t* buffer, int capacity, int length);
  void toggle_trace();
  void toggle_verify_after_update();
  void save_logfile();
  void save_trace_pcap();  // "Save Trace as pcap..."
  // "Save Support Bundle..." and what goes into it (support_bundle_command.cpp).
  void save_support_bundle();
  SupportFacts support_facts() const;
  std::string last_bundle_file = "support-bundle.zip";
  void launch_browser();
  void save_config();
  // "Service Several Devices...": the window opens the batch dialog.
  void service_several_devices();
  // The socket whose datagrams the capture records (the tool's transport
  // unless the window shares its socket, see ConfTool::capture_from).
  DatagramTransport* tapped = nullptr;
  NetConfigForm net_config_form() const;

  // The EEPROM and maintenance commands (eeprom_commands.cpp,
  // maintenance_commands.cpp).
  void wire_eeprom_commands();
  void wire_maintenance_commands();
  // The selected device for a device command, or nullptr after telling the
  // user that none is selected.
  const TTVKDevice* device_for_command();
  // The same, when a dialog answered later: nullptr (after saying so) when
  // the selection no longer holds the device with `mac`.
  const TTVKDevice* device_still_selected(const Mac& mac);

  // The backup before harm (backup_offer.cpp). Runs `harm`, the rest of a
  // command the user has already confirmed, once the user had the choice:
  // where the catalogue calls `kind` harmful, the profile offers a backup
  // and the selected device can save its EEPROM now, one question first:
  // save the EEPROM to a dated file and then run `harm` (Yes), run it
  // without a backup (No), or do nothing (Cancel). A backup that fails
  // stops there.
  void backup_before(OperationKind kind, std::function<void()> harm);
  // Whether "Save EEProm" could run on `device` at this moment.
  bool can_save_eeprom_now(const TTVKDevice& device) const;
};

}  // namespace tvk
