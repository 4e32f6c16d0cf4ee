/*
 * Holds the state behind ConfTool. Impl owns the board model, the log, the device table, the
 * packet capture and a DeviceSession, whose RequestEngine runs the search and name-query
 * operations. The constructor wires the engine hooks and a table that maps controls to command
 * lambdas. The front end calls form_create first, then commands, edits and clicks. Engine events
 * and search events refresh the board and call check_idle, which turns each change from busy to
 * idle into on_idle. select() copies the selected record into the edit fields and enables the
 * commands that fit its mode.
 */
#include "app/core/conf_tool.h"

#include <algorithm>

#include "app/core/conf_tool_impl.h"
#include "app/model/command_availability.h"
#include "app/shell/about_text.h"
#include "app/shell/host_os.h"
#include "app/shell/log_file.h"
#include "app/shell/net_trace.h"
#include "app/shell/pcap_file.h"

namespace tvk {


// engine is the session's own engine. name_query and search both work on it, on the shared table
// and on ListBox1, and search is also handed name_query.
ConfTool::Impl::Impl(ConfTool& tool, DatagramTransport& socket, Scheduler& scheduler,
                     UserDialogs& dlg, ConfToolOptions opts, const Profile& prof)
    : owner(tool),
      transport(socket),
      profile(prof),
      dialogs(dlg, prof.box_owner),
      options(std::move(opts)),
      session(socket, scheduler, *this, prof.operations),
      engine(session.engine()),
      name_query(engine, table, board.ListBox1, *this, *this),
      search(engine, table, board.ListBox1, *this, name_query, prof.search) {
  // Both operations are registered with the engine here, before any command can start a search.
  engine.register_operation(search);
  engine.register_operation(name_query);
  capture.set_limits(options.capture_limits);
  wire_engine();
  wire_commands();
  // tapped records which transport holds the tap lambda capturing this, so that the destructor and
  // capture_from can clear it.
  tapped = &transport;
  transport.set_packet_tap([this](const PacketRecord& packet) { capture.add(packet); });
}

// A pending verification task and the packet tap both capture this. Cancelling the task and
// clearing the tap keeps either from running on a destroyed Impl.
ConfTool::Impl::~Impl() {
  engine.scheduler().cancel(verify_task);
  tapped->set_packet_tap(nullptr);
}

void ConfTool::Impl::wire_engine() {
  RequestEngine::Hooks h;
  // The hook returns whether the datagram named a device. The board is marked changed only in that
  // case.
  h.device_name = [this](const Datagram& d) {
    const bool named = search.on_device_name(d);
    if (named) board.touch();
    return named;
  };
  h.search_progress = [this] { search.on_progress_tick(); };
  // After each datagram the menus are refreshed for the transfer, busy and service states.
  // check_idle follows because the datagram may have ended the last running operation.
  h.after_datagram = [this] {
    refresh_after_datagram(board, *profile.menus, engine.transfer_running(), engine.busy(),
                           engine.service_mode());
    check_idle();
  };
  h.after_expiry = [this] {
    refresh_after_expiry(board, *profile.menus, engine.transfer_running());
    board.caption = title_text() + profile.expiry_caption_separator + "Search network devices";
    board.touch();
    check_idle();
  };
  h.log = [this](const std::string& line) { log.append(line); };
  h.socket_error = [this](const std::string& text) {
    dialogs.message_box(BoxIcon::Error, board.application_title, text);
  };
  h.trace = [this](const char* direction, const std::uint8_t* buffer, int capacity, int length) {
    trace(direction, buffer, capacity, length);
  };
  engine.set_hooks(std::move(h));
}

void ConfTool::Impl::operation_finished(OperationKind kind, const Outcome& outcome) {
  if (owner.on_outcome) owner.on_outcome(kind, outcome);
  // A completed update is verified when the user asked for it; an endless
  // update goes on with the next round instead (the device must stay in
  // its boot loader for it).
  if (kind == OperationKind::FirmwareUpdate && outcome.ok() && board.VerifyAfterUpdate1.checked &&
      !endless_update()) {
    // Verification is not started from inside this outcome callback but scheduled with delay 0.
    // Any earlier pending task is cancelled first, so at most one is queued, and verify_task is
    // cleared once it runs.
    engine.scheduler().cancel(verify_task);
    verify_task = engine.scheduler().call_after(0, [this] {
      verify_task = 0;
      session.start_firmware_verification();
      check_idle();
      board.touch();
    });
  }
  // Only a failed verification raises an error box here. Other outcomes reach the front end
  // through on_outcome.
  if (kind == OperationKind::VerifyFirmware && outcome.status == OutcomeStatus::Failed)
    dialogs.error_box(outcome.text);
}

// on_idle fires only on a change from busy to not busy. For example, two calls while idle fire it
// at most once.
void ConfTool::Impl::check_idle() {
  const bool now_busy = owner.busy();
  if (was_busy && !now_busy && owner.on_idle) owner.on_idle();
  was_busy = now_busy;
}

void ConfTool::Impl::trace(const char* direction, const std::uint8_t* buffer, int capacity,
                           int length) {
  log.append(trace_line(direction, engine.scheduler().tick_ms(), buffer, capacity, length,
                        engine.pending_op()));
}

void ConfTool::Impl::wire_commands() {
  using B = ControlBoard;
  // Shared by AllDevices1 and Search1. It clears bootloader_only, which BootLoaderModeDevices1
  // sets.
  auto all_devices = [this] {
    search.bootloader_only = false;
    enable_search_commands(board, *profile.menus, false);
    search.start_search();
    check_idle();
  };
  // command() runs the first entry whose control matches. Controls without an entry do nothing,
  // and handles() reports whether one exists.
  commands = {
      {&B::AllDevices1, all_devices},
      {&B::Search1, all_devices},  // the older program's "&Search" command
      {&B::BootLoaderModeDevices1,
       [this] {
         enable_search_commands(board, *profile.menus, false);
         search.bootloader_only = true;
         search.start_search();
         check_idle();
       }},
      {&B::LaunchBrowser1, [this] { launch_browser(); }},
      {&B::LaunchBrowser2, [this] { launch_browser(); }},
      {&B::Debug1, [this] { toggle_trace(); }},
      {&B::VerifyAfterUpdate1, [this] { toggle_verify_after_update(); }},
      {&B::SaveLogfile1, [this] { save_logfile(); }},
      {&B::SaveTracePcap1, [this] { save_trace_pcap(); }},
      {&B::SaveSupportBundle1, [this] { save_support_bundle(); }},
      {&B::About1,
       [this] {
         dialogs.message_box(BoxIcon::Information, std::string(kAboutCaption),
                             about_text(profile.program_file_name, version), BoxOwner::None);
       }},
      {&B::VendorWeb1, [this] { dialogs.shell_open(std::string(kMakerHomePage)); }},
      {&B::TVKConfexeFAQ1, [this] { dialogs.shell_open(std::string(kFaqPage)); }},
      // RadioButton1Click and RadioButton2Click: the speed and duplex boxes
      // follow the link choice; their checked states stay.
      {&B::RadioButton1,
       [this] {
         // RadioButton1 is the auto-negotiation choice (net_config_form maps it so), so the manual
         // speed and duplex boxes are disabled.
         for (Control* box : {&board.CheckBox3, &board.CheckBox4, &board.CheckBox7}) box->enabled = false;
         board.touch();
       }},
      {&B::RadioButton2,
       [this] {
         for (Control* box : {&board.CheckBox3, &board.CheckBox4, &board.CheckBox7}) box->enabled = true;
         board.touch();
       }},
      {&B::SaveConfig1, [this] { save_config(); }},
      {&B::SaveConfig2, [this] { save_config(); }},
      {&B::ServiceSeveralDevices1, [this] { service_several_devices(); }},
  };

  // The helpers append their own entries to the same table. A duplicate control would run only its
  // first entry.
  wire_eeprom_commands();
  wire_maintenance_commands();
  io.wire(commands, io_commands);
  firmware.wire(commands);

}

void ConfTool::Impl::service_several_devices() {
  // With no device found there is nothing to service, so nothing happens.
  if (table.device_count == 0) return;
  // The batch's devices claim their replies: nothing of the window's may
  // wait for one meanwhile.
  if (owner.busy()) {
    log.append("Service Several Devices: wait until the running operation has ended.");
    return;
  }
  if (owner.on_service_several_devices) owner.on_service_several_devices();
}

void ConfTool::Impl::load_settings_file() {
  // Without a settings path, or in a profile that uses no settings file, the defaults are used.
  // The profile's own timeouts then replace the default timeout table.
  settings = options.settings_path.empty() || !profile.uses_settings_file
                 ? AppSettings{}
                 : load_settings(options.settings_path);
  if (!profile.uses_settings_file) settings.timeout_table = profile.default_timeouts;
  board.Debug1.checked = settings.udp_trace;
  board.VerifyAfterUpdate1.checked = settings.verify_after_update;
  // The engine takes the timeouts and the feature mask from the settings, and tracing follows the
  // restored Debug1 state.
  engine.configure({settings.timeout_table, settings.feature_mask});
  flash_page_interval = settings.flash_page_interval;
  search.search_idle_ms = settings.search_idle_ms;
  search.follow_up_pause_ms = settings.follow_up_pause_ms;
  engine.set_tracing(board.Debug1.checked);
  // Service mode is only switched on here, never off.
  if (options.service_mode) engine.set_service_mode(true);
}

void ConfTool::Impl::toggle_trace() {
  const bool on = !board.Debug1.checked;
  board.Debug1.checked = on;
  engine.set_tracing(on);
  board.touch();
}

void ConfTool::Impl::toggle_verify_after_update() {
  board.VerifyAfterUpdate1.checked = !board.VerifyAfterUpdate1.checked;
  board.touch();
}

void ConfTool::Impl::save_logfile() {
  // The last chosen path is offered again. It is updated only when the dialog returns a path.
  UserDialogs::FileRequest request{last_log_file, "Logfile", "*.txt", "txt", {}, {}};
  dialogs.choose_save_file(request, [this](std::optional<std::string> path) {
    if (!path) return;
    last_log_file = *path;
    const std::string error = save_log_lines(*path, log.lines());
    if (!error.empty()) dialogs.error_box(error);
  });
}

void ConfTool::Impl::save_trace_pcap() {
  // With nothing captured, no dialog opens and only the log says so.
  if (capture.empty()) {
    log.append("No datagrams captured yet: no trace file written.");
    return;
  }
  UserDialogs::FileRequest request{last_trace_file, "Packet capture", "*.pcap", "pcap", {}, {}};
  dialogs.choose_save_file(request, [this](std::optional<std::string> path) {
    if (!path) return;
    last_trace_file = *path;
    // What was captured up to now, also datagrams that came in while the
    // dialog was open.
    const std::size_t count = capture.size();
    const std::string error = save_pcap_file(*path, capture.packets());
    if (!error.empty()) {
      dialogs.error_box(error);
      return;
    }
    log.append("Trace saved to " + *path + ": " + std::to_string(count) + " datagrams");
  });
}

void ConfTool::Impl::launch_browser() {
  const TTVKDevice* device = selected();
  if (!device) return;
  // browser_launch_for chooses between refusing a boot-loader device, refusing the port text in
  // Edit1, or a URL to open.
  const BrowserLaunch launch = browser_launch_for(*device, board.Edit1.text);
  switch (launch.kind) {
    case BrowserLaunch::Kind::RefuseBootLoader:
      dialogs.message_box(BoxIcon::Information, "BootLoader",
                          "Device is in BootLoader mode! Please reboot!");
      break;
    case BrowserLaunch::Kind::RefusePort:
      dialogs.error_box("HTTP Portnum invalid. Please use portnum from 1 to 655534!");
      break;
    case BrowserLaunch::Kind::OpenUrl:
      dialogs.shell_open(launch.url);
      break;
  }
}

// ---- search events ----

void ConfTool::Impl::search_started() {
  // Each search starts with a fresh log, so a saved log holds only the latest search.
  log.clear();
  if (profile.shows_host_description) log.append(host_description);
  log.append(title_text() + profile.search_start_separator + "searching devices, please wait...");
  if (profile.older_version_labels) show_older_version_labels(nullptr);
  disable_for_search(board, *profile.menus);
  // The address fields are cleared so that values from the previous selection do not remain during
  // the search.
  for (Control* edit : {&board.Edit2, &board.Edit3, &board.Edit4, &board.Edit5}) edit->text.clear();
  show_warnings();
  board.touch();
}

void ConfTool::Impl::search_running() {
  board.caption = "Searching ";
  board.touch();
}

void ConfTool::Impl::device_listed(int index) {
  // The first listed device is selected at once, so the fields fill while the search still runs.
  if (index == 0) select();
  show_warnings();
  board.touch();
}

void ConfTool::Impl::search_progress() {
  board.caption += ".";
  board.touch();
}

void ConfTool::Impl::search_ended(int count) {
  if (count == 0) {
    log.append("No devices found");
    return;
  }
  log.append(std::to_string(count) + " devices found");
  select();
  // If no item is marked after a search that found devices, the first one is.
  if (board.ListBox1.item_index < 0) board.ListBox1.item_index = 0;
  board.touch();
}

void ConfTool::Impl::search_finished() {
  enable_search_commands(board, *profile.menus, true);
  // Device commands are enabled only when the table holds at least one device.
  enable_found_device_commands(board, *profile.menus, table.device_count > 0);
  check_idle();
}

void ConfTool::Impl::list_full(int limit) {
  log.append("More than " + std::to_string(limit) + " devices answered; further devices are not listed.");
}

// ---- selection ----

void ConfTool::Impl::select() {
  const TTVKDevice* record = selected();
  if (!record) return;
  const DeviceDetails d = describe_device(*record);

  board.Edit2.text = d.ip;
  board.Edit3.text = d.mac;
  board.Edit4.text = d.netmask;
  board.Edit5.text = d.gateway;
  board.GroupBox1.enabled = d.bootloader;
  board.ProgramDevice1.enabled = d.bootloader;
  board.EnterFirmware1.enabled = d.can_enter_firmware;
  board.CheckBox2.checked = d.dhcp;
  board.CheckBox1.checked = d.http_password;
  board.CheckBox5.checked = d.ip_acl;
  board.CheckBox6.checked = d.serial_debug;
  board.Edit1.enabled = d.port_enabled;
  board.Edit1.text = d.port;

  // The mode-dependent commands are applied only when the session accepts the record as its
  // selection.
  if (session.select(*record))
    apply_device_availability(board, *profile.menus, d.bootloader, engine.service_mode());

  board.LaunchBrowser1.enabled = !d.bootloader;
  board.LaunchBrowser2.enabled = !d.bootloader;
  // Boot-loader devices get the boot-loader context menu, and all others the firmware one.
  board.ListBox1_popup = d.bootloader ? PopupMenu::BootLoaderContextMenu : PopupMenu::FirmwareContextMenu;
  if (profile.older_version_labels) {
    show_older_version_labels(record);
  } else {
    board.Label8.text = d.bootloader_line;
    board.Label9.text = d.firmware_line;
  }
  show_link(d);
  show_warnings();
  board.touch();
}

void ConfTool::Impl::show_older_version_labels(const TTVKDevice* record) {
  board.Label8.text = "TVK Protocoll Version:";
  board.Label9.text = "Product Version:";
  if (!record) return;
  board.Label8.text += " " + std::to_string(record->protocol_version);
  board.Label9.text += " " + std::to_string(record->fw_version_major) + "." + std::to_string(record->fw_version_minor);
}

void ConfTool::Impl::show_warnings() {
  DeviceList& list = board.ListBox1;
  // Only the first min(list items, table count) records are checked. For example, 5 list items and
  // a device_count of 3 give warnings for 3 records.
  list.warnings = device_warnings(table, std::min<int>(list.count(), table.device_count),
                                  options.workstation_subnets);
  std::string details;
  if (list.has_selection()) {
    // The list's item_index is used directly as an index into table.records, so list rows and
    // table records share positions.
    const TTVKDevice& r = table.records[static_cast<std::size_t>(list.item_index)];
    if (!r.arrival_interface.empty()) details = "Interface: " + r.arrival_interface;
    if (list.has_warning(list.item_index)) {
      for (const std::string& warning : list.warnings[static_cast<std::size_t>(list.item_index)]) {
        if (!details.empty()) details += '\n';
        details += "Warning: " + warning;
      }
    }
  }
  board.Label10.text = details;
  board.Label10.visible = !details.empty();
}

// Without a link, all link controls are disabled and unchecked. With auto-negotiation,
// RadioButton1 is checked. Otherwise RadioButton2 is checked and the three boxes take the device's
// speed and duplex.
void ConfTool::Impl::show_link(const DeviceDetails& d) {
  for (Control* c : {&board.RadioButton1, &board.RadioButton2, &board.CheckBox3, &board.CheckBox4,
                     &board.CheckBox7, &board.Label2})
    c->enabled = d.has_link;
  if (!d.has_link) {
    for (Control* c : {&board.RadioButton1, &board.RadioButton2, &board.CheckBox3, &board.CheckBox4,
                       &board.CheckBox7})
      c->checked = false;
  } else if (d.auto_negotiation) {
    // The three boxes keep their states.
    board.RadioButton1.checked = true;
    board.RadioButton2.checked = false;
  } else {
    board.RadioButton1.checked = false;
    board.RadioButton2.checked = true;
    board.CheckBox3.checked = d.link_10;
    board.CheckBox4.checked = d.link_100;
    board.CheckBox7.checked = d.link_fd;
  }
  board.Label2.text = d.link_text;
}

// ---- network configuration ----

NetConfigForm ConfTool::Impl::net_config_form() const {
  NetConfigForm f;
  f.ip = board.Edit2.text;
  f.mac = board.Edit3.text;
  f.netmask = board.Edit4.text;
  f.gateway = board.Edit5.text;
  f.port = board.Edit1.text;
  // Options the program has no box for are never sent.
  f.dhcp = board.CheckBox2.checked && (profile.config_flags & device_flag::Dhcp);
  f.http_password = board.CheckBox1.checked && (profile.config_flags & device_flag::HttpPassword);
  f.ip_acl = board.CheckBox5.checked && (profile.config_flags & device_flag::IpAcl);
  f.serial_debug = board.CheckBox6.checked && (profile.config_flags & device_flag::SerialDebug);
  f.auto_negotiation = board.RadioButton1.checked;
  f.link_10 = board.CheckBox3.checked;
  f.link_100 = board.CheckBox4.checked;
  f.link_fd = board.CheckBox7.checked;
  return f;
}

void ConfTool::Impl::save_config() {
  const NetConfigForm form = net_config_form();
  const std::vector<NetConfigProblem> problems = validate_net_config(form);
  // Every problem gets its own box and moves focus to its field, so the field of the last problem
  // keeps the focus.
  for (const NetConfigProblem& p : problems) {
    dialogs.error_box(p.message);
    switch (p.focus) {
      case NetConfigField::Ip: board.focus_and_select(&ControlBoard::Edit2); break;
      case NetConfigField::Netmask: board.focus_and_select(&ControlBoard::Edit4); break;
      case NetConfigField::Gateway: board.focus_and_select(&ControlBoard::Edit5); break;
      case NetConfigField::Port: board.focus_and_select(&ControlBoard::Edit1); break;
      case NetConfigField::None: break;
    }
  }
  board.touch();
  if (!problems.empty()) return;
  // The MAC field is read-only and filled by the selection; without a
  // selected device there is nothing to write to.
  const TTVKDevice* device = selected();
  if (!device) {
    dialogs.error_box("MaxAddress not valid, please search again!");
    return;
  }
  // The session targets the selected record before the write starts.
  session.set_target(*device);
  session.start_network_config(form);
  check_idle();
}

// ---------------------------------------------------------------------------

ConfTool::ConfTool(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
                   ConfToolOptions options, const Profile& profile)
    : impl_(std::make_unique<Impl>(*this, transport, scheduler, dialogs, std::move(options), profile)) {}

ConfTool::~ConfTool() = default;

ControlBoard& ConfTool::board() { return impl_->board; }
LogPane& ConfTool::log() { return impl_->log; }
const Profile& ConfTool::profile() const { return impl_->profile; }

void ConfTool::form_create() {
  Impl& m = *impl_;
  apply_initial_form(m.board, *m.profile.menus);
  // A source id given in the options overrides the profile's own.
  m.version = parse_source_id(m.options.source_id.empty() ? m.profile.source_id : m.options.source_id);
  if (m.profile.shows_host_description) {
    m.host_description = host_description(query_host_os());
    m.board.Label7.text = m.host_description;
  }
  m.load_settings_file();
  // This runs after load_settings_file, which may switch service mode on, so the visibility
  // matches the final mode.
  apply_service_mode_visibility(m.board, *m.profile.menus, m.engine.service_mode());
  m.board.application_title = m.title_text();
  if (m.profile.older_version_labels) m.show_older_version_labels(nullptr);
  m.search.bootloader_only = false;
  m.show_warnings();
  m.board.touch();
}

// Showing the form starts a search for all devices.
void ConfTool::form_show() { command(&ControlBoard::AllDevices1); }

void ConfTool::form_close() {
  Impl& m = *impl_;
  // Settings are written only when a path was given and the profile uses a settings file.
  if (m.options.settings_path.empty() || !m.profile.uses_settings_file) return;
  // A file that cannot be written is not reported; the window closes anyway.
  (void)save_settings(m.options.settings_path, m.board.Debug1.checked, m.flash_page_interval,
                      m.search.search_idle_ms, m.board.VerifyAfterUpdate1.checked);
}

void ConfTool::command(ControlId control) {
  for (auto& [id, run] : impl_->commands)
    if (id == control) return run();
}

void ConfTool::command(IoControlId control) {
  for (auto& [id, run] : impl_->io_commands)
    if (id == control) return run();
}

// Edits and checks only store the new state. No command runs until command() is called.
void ConfTool::edit_changed(ControlId field, const std::string& text) {
  (impl_->board.*field).text = text;
}

void ConfTool::edit_changed(IoControlId field, const std::string& text) {
  (impl_->board.TForm1.*field).text = text;
}

void ConfTool::check_changed(ControlId box, bool checked) {
  ControlBoard& b = impl_->board;
  (b.*box).checked = checked;
  // The two link radio buttons form one group.
  if (checked && box == &ControlBoard::RadioButton1) b.RadioButton2.checked = false;
  if (checked && box == &ControlBoard::RadioButton2) b.RadioButton1.checked = false;
}

void ConfTool::check_changed(IoControlId box, bool checked) {
  (impl_->board.TForm1.*box).checked = checked;
}

void ConfTool::list_click(int index) {
  ControlBoard& b = impl_->board;
  // Clicks are ignored while the list is disabled, and for indices outside 0..count-1.
  if (!b.ListBox1.enabled || index < 0 || index >= b.ListBox1.count()) return;
  b.ListBox1.item_index = index;
  impl_->select();
}

void ConfTool::take_device(const TTVKDevice& device) {
  Impl& m = *impl_;
  // The device becomes record 0 and the only listed entry. device_count 1 hides any older records
  // behind it.
  m.table.records[0] = device;
  m.table.device_count = 1;
  m.board.ListBox1.items = {m.profile.search.records->list_text(device)};
  m.board.ListBox1.item_index = 0;
  m.board.ListBox1.enabled = true;
  enable_search_commands(m.board, *m.profile.menus, true);
  m.select();
}

void ConfTool::list_double_click() { impl_->launch_browser(); }

const PacketCapture& ConfTool::packet_capture() const { return impl_->capture; }

// Returns the error text, which is empty on success. run_search relies on this.
std::string ConfTool::save_packet_capture(const std::string& path) const {
  return save_pcap_file(path, impl_->capture.packets());
}

const DeviceTable& ConfTool::devices() const { return impl_->table; }

void ConfTool::set_search_time(std::uint32_t ms) { impl_->search.search_idle_ms = ms; }

std::uint32_t ConfTool::search_time_ms() const { return impl_->search.search_idle_ms; }

bool ConfTool::searching() const { return impl_->search.running(); }

void ConfTool::set_page_interval(std::uint32_t ms) { impl_->flash_page_interval = ms; }

void ConfTool::set_today(std::function<CalendarDate()> today) { impl_->today = std::move(today); }

DeviceSession& ConfTool::session() { return impl_->session; }
const DeviceSession& ConfTool::session() const { return impl_->session; }

bool ConfTool::handles(ControlId control) const {
  return std::any_of(impl_->commands.begin(), impl_->commands.end(),
                     [&](const auto& c) { return c.first == control; });
}

// check_idle compares this value, so both a running search and a pending engine operation count as
// busy.
bool ConfTool::busy() const { return impl_->search.running() || impl_->engine.busy(); }

void ConfTool::capture_from(DatagramTransport& socket) {
  // The tap moves from the old transport to the new one, and tapped follows so the destructor
  // clears the right one.
  impl_->tapped->set_packet_tap(nullptr);
  impl_->tapped = &socket;
  socket.set_packet_tap([impl = impl_.get()](const PacketRecord& packet) { impl->capture.add(packet); });
}

}  // namespace tvk
