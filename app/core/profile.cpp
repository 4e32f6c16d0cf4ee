#include "app/core/profile.h"

#include "app/shell/app_settings.h"
#include "app/shell/version_record.h"

namespace tvk {

const Profile& tvk_conf_profile() {
  static const Profile profile = [] {
    Profile p;
    p.program_file_name = "TVK_Conf.exe";
    p.source_id = kSourceId;
    p.menus = &tvk_conf_menus();
    p.default_timeouts = kDefaultTimeoutTable;
    return p;
  }();
  return profile;
}

}  // namespace tvk
