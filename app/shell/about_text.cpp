/*
 * Builds the about-box text and the window title from a program file name and the revision and
 * build-date texts. The two-string overload wraps its arguments in a VersionRecord and reuses the
 * named-file overload with kProgramFileName.
 */
#include "app/shell/about_text.h"

namespace tvk {

std::string about_text(std::string_view program_file_name, const VersionRecord& version) {
  std::string text(program_file_name);
  // The blank before the first "\r\n" and the closing "\r\n" are part of the text, not separators
  // added by a caller.
  text += " \r\nv";
  text += version.revision_text;
  text += " ";
  text += version.build_date_text;
  text += "\r\n";
  return text;
}

std::string about_text(std::string_view revision_text, std::string_view build_date_text) {
  VersionRecord version;
  version.revision_text = std::string(revision_text);
  version.build_date_text = std::string(build_date_text);
  return about_text(kProgramFileName, version);
}

std::string application_title(std::string_view revision_text) {
  std::string title(kProgramFileName);
  title += " v";
  title += revision_text;
  return title;
}

}  // namespace tvk
