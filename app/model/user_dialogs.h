#pragma once
// Everything the logic needs from a person or the desktop. The window
// implements it with real dialogs that never block the socket path; tests
// implement it with a script of answers.

#include <functional>
#include <optional>
#include <string>

namespace tvk {

enum class BoxIcon { Error, Information, Question };

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A modal message box with one OK button. The logic does not wait for it.
  virtual void message_box(BoxIcon icon, const std::string& caption, const std::string& text) = 0;
  void error_box(const std::string& text) { message_box(BoxIcon::Error, "ERROR", text); }

  // A Yes/No question; answer(true) only on Yes.
  virtual void ask_yes_no(const std::string& caption, const std::string& text,
                          std::function<void(bool yes)> answer) = 0;

  struct SaveFileRequest {
    std::string default_name;
    std::string filter_name;  // "Logfile"
    std::string pattern;      // "*.txt"
    std::string default_extension;  // "txt", added to a name typed without one
  };
  // A save-file dialog with an overwrite prompt; chosen(nullopt) on cancel.
  virtual void choose_save_file(const SaveFileRequest& request,
                                std::function<void(std::optional<std::string> path)> chosen) = 0;

  // The desktop shell's "Open" on a web address or document; the outcome is
  // not reported.
  virtual void shell_open(const std::string& target) = 0;
};

}  // namespace tvk
