/*
 * Implements the dialog interface for a run with no person to ask. Each box or question is written
 * to the error stream on one line. Questions get their fixed answer at once through their
 * callback, and file choices come back empty. Error boxes are counted so that the caller can read
 * error_count() after the run.
 */
#include "app/cli/console_dialogs.h"

namespace tvk {

namespace {
// The text on one line: its line breaks become " / ".
std::string one_line(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\r\n" pair yields a single separator: the '\r' is skipped and the following '\n' becomes
    // " / ", so "a\r\nb" gives "a / b". A lone '\r' is kept as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\n' ? std::string(" / ") : std::string(1, text[i]);
  }
  return line;
}
}  // namespace

void ConsoleDialogs::message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                                 BoxOwner) {
  // Only boxes with the Error icon are counted; the others are printed but not counted.
  if (icon == BoxIcon::Error) ++errors_;
  err_ << "[" << caption << "] " << one_line(text) << std::endl;
}

void ConsoleDialogs::ask_yes_no(const std::string& caption, const std::string& text,
                                std::function<void(bool)> answer) {
  err_ << "[" << caption << "] " << one_line(text) << " -> No" << std::endl;
  // The callback runs before ask_yes_no returns, so the caller's continuation happens inside this
  // call.
  answer(false);
}

void ConsoleDialogs::ask_yes_no_cancel(const std::string& caption, const std::string& text,
                                       std::function<void(Choice)> answer) {
  err_ << "[" << caption << "] " << one_line(text) << " -> Yes" << std::endl;
  answer(Choice::Yes);
}

void ConsoleDialogs::choose_save_file(const FileRequest&,
                                      std::function<void(std::optional<std::string>)> chosen) {
  // The callback is still called, with nullopt, so that the caller's flow reaches its end instead
  // of waiting.
  chosen(std::nullopt);
}

void ConsoleDialogs::choose_open_file(const FileRequest&,
                                      std::function<void(std::optional<std::string>)> chosen) {
  chosen(std::nullopt);
}

void ConsoleDialogs::shell_open(const std::string& target) { err_ << "open " << target << std::endl; }

}  // namespace tvk
