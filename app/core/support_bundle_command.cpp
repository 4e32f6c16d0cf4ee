// "Save Support Bundle...": the log, the capture, the device list, the
// settings file and the version in one archive for support.

#include <algorithm>

#include "app/core/conf_tool_impl.h"
#include "app/shell/host_os.h"

namespace tvk {

SupportFacts ConfTool::Impl::support_facts() const {
  SupportFacts facts;
  facts.program = profile.program_file_name;
  facts.version = version;
  // The older program shows no host line; its bundle names the host anyway.
  facts.host_description = host_description.empty() ? tvk::host_description(query_host_os()) : host_description;
  facts.log_lines = log.lines();
  facts.packets = &capture.packets();
  const int listed = std::min<int>(board.ListBox1.count(), table.device_count);
  for (int i = 0; i < listed; ++i) facts.devices.push_back(table.records[static_cast<std::size_t>(i)]);
  facts.warnings = board.ListBox1.warnings;
  if (profile.uses_settings_file) facts.settings_path = options.settings_path;
  return facts;
}

void ConfTool::Impl::save_support_bundle() {
  UserDialogs::FileRequest request{last_bundle_file, "Zip archive", "*.zip", "zip", {}, {}};
  dialogs.choose_save_file(request, [this](std::optional<std::string> path) {
    if (!path) return;
    last_bundle_file = *path;
    // As things are now, also what came in while the dialog was open.
    const std::string error = tvk::save_support_bundle(*path, support_facts());
    if (!error.empty()) {
      dialogs.error_box(error);
      return;
    }
    log.append("Support bundle saved to " + *path);
  });
}

SupportFacts ConfTool::support_facts() const { return impl_->support_facts(); }

SupportFacts command_line_support_facts(const std::string& settings_path) {
  const Profile& profile = tvk_conf_profile();
  SupportFacts facts;
  facts.program = profile.program_file_name;
  facts.version = parse_source_id(profile.source_id);
  facts.host_description = tvk::host_description(query_host_os());
  facts.settings_path = settings_path;
  return facts;
}

std::string ConfTool::save_support_bundle(const std::string& path) const {
  return tvk::save_support_bundle(path, impl_->support_facts());
}

}  // namespace tvk
