#include "app/core/conf_tool.h"

#include "app/core/conf_tool_impl.h"
#include "app/core/main_menu.h"
#include "app/model/command_availability.h"
#include "app/shell/about_text.h"
#include "app/shell/host_os.h"
#include "app/shell/log_file.h"
#include "app/shell/net_trace.h"
#include "operations/device_commands.h"

namespace tvk {

ConfTool::Impl::Impl(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dlg,
                     ConfToolOptions opts)
    : dialogs(dlg),
      options(std::move(opts)),
      engine(transport, scheduler),
      selection(engine, table, board),
      search(engine, table, board, log, selection) {
  wire_engine();
  wire_commands();
}

void ConfTool::Impl::wire_engine() {
  auto& h = engine.hooks;
  h.reply[cmd::Search] = [this](const Datagram& d) { return search.on_search_reply(d); };
  h.reply[cmd::EepromRead] = [this](const Datagram& d) {
    // While no EEPROM backup runs, a read reply is the answer to a name query.
    if (engine.eeprom_mode == EepromMode::Idle) return search.on_name_reply(d);
    return StepOutcome::Done;
  };
  h.timeout[cmd::Search] = [this] { search.on_search_end(); };
  h.device_name = [this](const Datagram& d) { return search.on_device_name(d); };
  h.search_progress = [this] { search.on_progress_tick(); };
  h.after_datagram = [this] {
    refresh_after_datagram(board, engine.fw_update_active, engine.timer1().running(),
                           engine.service_mode());
  };
  h.after_expiry = [this] {
    refresh_after_expiry(board, engine.fw_update_active);
    board.caption = title_text() + "  - Search network devices";
    board.touch();
  };
  h.log = [this](const std::string& line) { log.append(line); };
  h.error_box = [this](const std::string& text) { dialogs.error_box(text); };
  h.socket_error = [this](const std::string& text) {
    dialogs.message_box(BoxIcon::Error, "TVK_Conf", text);
  };
  h.trace = [this](const char* direction, const std::uint8_t* buffer, int capacity, int length) {
    trace(direction, buffer, capacity, length);
  };
}

void ConfTool::Impl::trace(const char* direction, const std::uint8_t* buffer, int capacity,
                           int length) {
  log.append(trace_line(direction, engine.scheduler().tick_ms(), buffer, capacity, length,
                        engine.pending_op));
}

void ConfTool::Impl::wire_commands() {
  commands["AllDevices1"] = [this] { search.all_devices(); };
  commands["BootLoaderModeDevices1"] = [this] { search.bootloader_devices(); };
  commands["LaunchBrowser1"] = [this] { launch_browser(); };
  commands["LaunchBrowser2"] = [this] { launch_browser(); };
  commands["Debug1"] = [this] { toggle_trace(); };
  commands["SaveLogfile1"] = [this] { save_logfile(); };
  commands["About1"] = [this] {
    dialogs.message_box(BoxIcon::Information, std::string(kAboutCaption), about_text(version));
  };
  commands["VendorWeb1"] = [this] { dialogs.shell_open(std::string(kMakerHomePage)); };
  commands["TVKConfexeFAQ1"] = [this] { dialogs.shell_open(std::string(kFaqPage)); };
  commands["RadioButton1"] = [this] {
    for (const char* box : {"CheckBox3", "CheckBox4", "CheckBox7"}) board[box].enabled = false;
    board.touch();
  };
  commands["RadioButton2"] = [this] {
    for (const char* box : {"CheckBox3", "CheckBox4", "CheckBox7"}) board[box].enabled = true;
    board.touch();
  };

  // Device operations that are not built yet say so plainly instead of
  // pretending to work.
  for (const DeviceCommand& c : device_commands())
    commands[c.object_name] = [this, caption = c.caption] { not_available_yet(caption); };
}

void ConfTool::Impl::not_available_yet(const std::string& caption) {
  dialogs.message_box(BoxIcon::Information, caption, not_available_text(caption));
}

void ConfTool::Impl::apply_initial_states() {
  for (const auto* menu : {&main_menu(), &list_popup_menus()}) {
    for (const MenuEntry& e : *menu) {
      if (e.name.empty()) continue;
      ControlState& s = board[e.name];
      s.enabled = e.enabled_at_start;
      s.visible = true;
      s.text = e.caption;
    }
  }
  board["RadioButton2"].checked = true;
  board["CheckBox3"].checked = true;
  board["Edit3"].enabled = true;
  board["Label2"].text = "Current link:";
  board.list.popup_menu = "FirmwareContextMenu";
  board.caption = "Search network devices";
}

void ConfTool::Impl::load_settings_file() {
  settings = options.settings_path.empty() ? AppSettings{} : load_settings(options.settings_path);
  board["Debug1"].checked = settings.udp_trace;
  engine.feature_mask = settings.feature_mask;
  flash_page_interval = settings.flash_page_interval;
  search.search_idle_ms = settings.search_idle_ms;
  engine.timeout_table = settings.timeout_table;
  search.follow_up_pause_ms = settings.follow_up_pause_ms;
  if (board.checked("Debug1")) engine.trace_flags |= 1u;
}

void ConfTool::Impl::toggle_trace() {
  const bool on = !board.checked("Debug1");
  board["Debug1"].checked = on;
  if (on)
    engine.trace_flags |= 1u;
  else
    engine.trace_flags &= static_cast<std::uint16_t>(~1u);
  board.touch();
}

void ConfTool::Impl::save_logfile() {
  UserDialogs::SaveFileRequest request{last_log_file, "Logfile", "*.txt", "txt"};
  dialogs.choose_save_file(request, [this](std::optional<std::string> path) {
    if (!path) return;
    last_log_file = *path;
    const std::string error = save_log_lines(*path, log.lines());
    if (!error.empty()) dialogs.error_box(error);
  });
}

void ConfTool::Impl::launch_browser() {
  const TTVKDevice* device = selection.selected();
  if (!device) return;
  const BrowserLaunch launch = browser_launch_for(*device, board.text("Edit1"));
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

// ---------------------------------------------------------------------------

ConfTool::ConfTool(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
                   ConfToolOptions options)
    : impl_(std::make_unique<Impl>(transport, scheduler, dialogs, std::move(options))) {}

ConfTool::~ConfTool() = default;

ControlBoard& ConfTool::board() { return impl_->board; }
LogPane& ConfTool::log() { return impl_->log; }

void ConfTool::form_create() {
  Impl& m = *impl_;
  m.apply_initial_states();
  m.version = parse_source_id(m.options.source_id.empty() ? kSourceId : m.options.source_id);
  m.engine.fw_update_active = false;
  m.host_description = host_description(query_host_os());
  m.board["Label7"].text = m.host_description;
  m.load_settings_file();
  apply_service_mode_visibility(m.board, m.engine.service_mode());
  m.board.application_title = m.title_text();
  m.ping_sequence = 0;
  m.search.bootloader_only = false;
  m.search.texts = {m.host_description, m.version.revision_text};
  m.board.touch();
}

void ConfTool::form_show() { command("AllDevices1"); }

void ConfTool::form_close() {
  Impl& m = *impl_;
  if (m.options.settings_path.empty()) return;
  // A file that cannot be written is not reported; the window closes anyway.
  (void)save_settings(m.options.settings_path, m.board.checked("Debug1"), m.flash_page_interval,
                      m.search.search_idle_ms);
}

void ConfTool::command(const std::string& object_name) {
  auto it = impl_->commands.find(object_name);
  if (it != impl_->commands.end()) it->second();
}

void ConfTool::edit_changed(const std::string& object_name, const std::string& text) {
  impl_->board[object_name].text = text;
}

void ConfTool::check_changed(const std::string& object_name, bool checked) {
  ControlBoard& b = impl_->board;
  b[object_name].checked = checked;
  // The two link radio buttons form one group.
  if (checked && object_name == "RadioButton1") b["RadioButton2"].checked = false;
  if (checked && object_name == "RadioButton2") b["RadioButton1"].checked = false;
}

void ConfTool::list_click(int index) {
  ControlBoard& b = impl_->board;
  if (!b.list.enabled || index < 0 || index >= static_cast<int>(b.list.items.size())) return;
  b.list.item_index = index;
  impl_->selection.select();
}

void ConfTool::list_double_click() { impl_->launch_browser(); }

bool ConfTool::busy() const {
  const Impl& m = *impl_;
  return m.engine.pending_op == cmd::Search || m.search.name_queries_running() ||
         m.engine.timer1().running();
}

}  // namespace tvk
