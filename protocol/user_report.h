#pragma once
// What the lower layers tell the user. The search and the device operations
// report through this interface; the application shows the lines in its log
// pane and the boxes as dialogs (or prints them, on the command line).

#include <functional>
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
  // An error box that a step waits for: `closed` runs once the user has
  // dismissed it (at once where boxes are not shown).
  virtual void error_box_then(const std::string& text, std::function<void()> closed) {
    error_box(text);
    if (closed) closed();
  }
  // The error box of a file the user picked that cannot be opened ("Error
  // Opening File!"): the file dialog's own box, which belongs to the window
  // in every program, also where the program's other boxes belong to nobody.
  virtual void file_error_box(const std::string& text) { error_box(text); }
};

}  // namespace tvk
