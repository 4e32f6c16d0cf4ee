#pragma once
// The about box, the program's title and the web addresses of the "?" menu.

#include <string>
#include <string_view>

#include "app/shell/version_record.h"

namespace tvk {

inline constexpr std::string_view kProgramFileName = "TVK_Conf.exe";
inline constexpr std::string_view kAboutCaption = "YOQ Conf";

// The maker's home page (also the caption of its menu item) and the FAQ page
// of this tool on the maker's site.
inline constexpr std::string_view kMakerHomePage = "http://www.tvk-devices.example/";
inline constexpr std::string_view kFaqPage = "http://www.tvk-devices.example/faq/tvk_conf.html";

// "TVK_Conf.exe \r\nv1.44 2007/11/16 13:08:08\r\n"
std::string about_text(std::string_view revision_text, std::string_view build_date_text);
inline std::string about_text(const VersionRecord& version) {
  return about_text(version.revision_text, version.build_date_text);
}
// The same for a program of another name ("Mivolo_conf.exe \r\nv1.26 ...").
std::string about_text(std::string_view program_file_name, const VersionRecord& version);

// The application title: "TVK_Conf.exe v1.44".
std::string application_title(std::string_view revision_text);

}  // namespace tvk
