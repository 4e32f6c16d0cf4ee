#pragma once
// The parts of ConfTool, visible to the tests that drive whole flows.

#include <functional>
#include <map>
#include <string>

#include "app/core/conf_tool.h"
#include "app/shell/app_settings.h"
#include "app/shell/version_record.h"
#include "discovery/device_search.h"
#include "discovery/device_selection.h"
#include "discovery/tvk_udp.h"
#include "protocol/request_engine.h"

namespace tvk {

struct ConfTool::Impl {
  Impl(DatagramTransport& transport, Scheduler& scheduler, UserDialogs& dialogs,
       ConfToolOptions options);

  UserDialogs& dialogs;
  ConfToolOptions options;

  ControlBoard board;
  LogPane log;
  RequestEngine engine;
  DeviceTable table;
  DeviceSelection selection;
  DeviceSearch search;

  VersionRecord version;
  std::string host_description;
  AppSettings settings;
  std::uint32_t flash_page_interval = 0;  // the page-pacing timer's interval
  std::uint8_t ping_sequence = 0;
  std::string last_log_file = "logfile";

  std::map<std::string, std::function<void()>> commands;

  void wire_engine();
  void wire_commands();
  void apply_initial_states();
  void load_settings_file();

  std::string title_text() const { return "TVK_Conf.exe v" + version.revision_text; }
  void trace(const char* direction, const std::uint8_t* buffer, int capacity, int length);
  void toggle_trace();
  void save_logfile();
  void launch_browser();
  void not_available_yet(const std::string& caption);
};

}  // namespace tvk
