#pragma once
// Everything the logic needs from a person or the desktop. The window
// implements it with real dialogs that never block the socket path; tests
// implement it with a script of answers that may come later, as a person's
// do.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "protocol/user_report.h"

namespace tvk {

// Whom a message box belongs to: the main window (modal to the program),
// nobody (the about box, which leaves the window usable), or whatever the
// program does for its boxes (the current program: the main window).
enum class BoxOwner { ProgramDefault, MainWindow, None };

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A message box with one OK button. The logic does not wait for it.
  virtual void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                           BoxOwner owner = BoxOwner::ProgramDefault) = 0;
  void error_box(const std::string& text) { message_box(BoxIcon::Error, "ERROR", text); }

  // A Yes/No question; answer(true) only on Yes.
  virtual void ask_yes_no(const std::string& caption, const std::string& text,
                          std::function<void(bool yes)> answer) = 0;
  // The same with the owner the program gives its questions; a front-end
  // that does not tell owners apart asks the plain question.
  virtual void ask_yes_no(const std::string& caption, const std::string& text, BoxOwner /*owner*/,
                          std::function<void(bool yes)> answer) {
    ask_yes_no(caption, text, std::move(answer));
  }

  // A question with the buttons Yes, No and Cancel. Closing the box in any
  // other way (Escape, the title bar) answers Cancel. Where a front-end has
  // no such box it is asked as a Yes/No question, and Cancel never comes.
  enum class Choice { Yes, No, Cancel };
  virtual void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                                 std::function<void(Choice choice)> answer) {
    ask_yes_no(caption, text, [answer = std::move(answer)](bool yes) {
      if (answer) answer(yes ? Choice::Yes : Choice::No);
    });
  }

  struct FileRequest {
    std::string default_name;       // offered file name; the last chosen one wins
    std::string filter_name;        // "Logfile"
    std::string pattern;            // "*.txt"
    std::string default_extension;  // "txt", added to a name typed without one
    std::string initial_folder;     // "" for the dialog's own choice
    std::string title;              // "" for the platform's default
  };
  using SaveFileRequest = FileRequest;

  // A save-file dialog with an overwrite prompt; chosen(nullopt) on cancel.
  virtual void choose_save_file(const FileRequest& request,
                                std::function<void(std::optional<std::string> path)> chosen) = 0;
  // An open-file dialog for an existing file; chosen(nullopt) on cancel.
  virtual void choose_open_file(const FileRequest& request,
                                std::function<void(std::optional<std::string> path)> chosen) = 0;

  // The desktop shell's "Open" on a web address or document; the outcome is
  // not reported.
  virtual void shell_open(const std::string& target) = 0;

  // A message box like message_box(); `closed` runs once the user has
  // dismissed it, so a step that the original program ran after its modal
  // box runs after this one. Where boxes are not shown it runs at once.
  virtual void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                                std::function<void()> closed) {
    message_box(icon, caption, text);
    if (closed) closed();
  }
  // The same with the box's owner.
  virtual void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                                BoxOwner /*owner*/, std::function<void()> closed) {
    message_box_then(icon, caption, text, std::move(closed));
  }

  // A system sound; it plays while the program goes on.
  enum class Sound { Asterisk };
  virtual void play_sound(Sound sound) = 0;
};

}  // namespace tvk
