#include "app/shell/about_text.h"

namespace tvk {

std::string about_text(std::string_view revision_text, std::string_view build_date_text) {
  std::string text(kProgramFileName);
  text += " \r\nv";
  text += revision_text;
  text += " ";
  text += build_date_text;
  text += "\r\n";
  return text;
}

std::string application_title(std::string_view revision_text) {
  std::string title(kProgramFileName);
  title += " v";
  title += revision_text;
  return title;
}

}  // namespace tvk
