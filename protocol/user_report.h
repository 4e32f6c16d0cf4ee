#pragma once
// What the lower layers tell the user. The search and the device operations
// report through this interface; the application shows the lines in its log
// pane and the boxes as dialogs (or prints them, on the command line).

#include <string>

namespace tvk {

enum class BoxIcon { Error, Information, Question };

class UserReport {
 public:
  virtual ~UserReport() = default;

  virtual void log_line(const std::string& line) = 0;
  // A message box with one OK button; nobody waits for it.
  virtual void message_box(BoxIcon icon, const std::string& caption, const std::string& text) = 0;
  // The failure box of the device operations: caption "ERROR".
  void error_box(const std::string& text) { message_box(BoxIcon::Error, "ERROR", text); }
};

}  // namespace tvk
