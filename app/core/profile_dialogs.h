/*
 * Wraps another UserDialogs and forwards every call to it, filling in box ownership on the way.
 * Overloads that take no owner pass the program's default. Overloads that take an owner turn
 * ProgramDefault into that default and leave any other owner unchanged. Calls that have no owner
 * at all, such as file choosers, the yes/no/cancel question, shell_open and play_sound, go through
 * untouched. The wrapped object is held by reference and has to outlive this one.
 */
#pragma once
// The dialogs as a program uses them: boxes and questions whose owner the
// command leaves open belong to whom the program's profile says (the older
// program's boxes and questions belong to nobody and leave the window
// usable). Everything else passes through unchanged.

#include "app/model/user_dialogs.h"

namespace tvk {

class ProfileDialogs final : public UserDialogs {
 public:
  ProfileDialogs(UserDialogs& dialogs, BoxOwner program_default)
      : dialogs_(dialogs), default_(program_default) {}

  // The default argument of a virtual function comes from the static type, so a call made through
  // a UserDialogs reference uses whatever default the base declares.
  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner owner = BoxOwner::ProgramDefault) override {
    dialogs_.message_box(icon, caption, text, resolved(owner));
  }
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool yes)> answer) override {
    // The owner-less overload passes default_ directly rather than ProgramDefault, so the wrapped
    // dialogs never have to resolve ownership themselves.
    dialogs_.ask_yes_no(caption, text, default_, std::move(answer));
  }
  void ask_yes_no(const std::string& caption, const std::string& text, BoxOwner owner,
                  std::function<void(bool yes)> answer) override {
    dialogs_.ask_yes_no(caption, text, resolved(owner), std::move(answer));
  }
  void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                         std::function<void(Choice choice)> answer) override {
    // This question carries no owner, so the wrapped implementation decides it.
    dialogs_.ask_yes_no_cancel(caption, text, std::move(answer));
  }
  void choose_save_file(const FileRequest& request,
                        std::function<void(std::optional<std::string> path)> chosen) override {
    dialogs_.choose_save_file(request, std::move(chosen));
  }
  void choose_open_file(const FileRequest& request,
                        std::function<void(std::optional<std::string> path)> chosen) override {
    dialogs_.choose_open_file(request, std::move(chosen));
  }
  void shell_open(const std::string& target) override { dialogs_.shell_open(target); }
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        std::function<void()> closed) override {
    dialogs_.message_box_then(icon, caption, text, default_, std::move(closed));
  }
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        BoxOwner owner, std::function<void()> closed) override {
    dialogs_.message_box_then(icon, caption, text, resolved(owner), std::move(closed));
  }
  void play_sound(Sound sound) override { dialogs_.play_sound(sound); }

 private:
  // With default_ None, ProgramDefault becomes None, while MainWindow stays MainWindow.
  BoxOwner resolved(BoxOwner owner) const { return owner == BoxOwner::ProgramDefault ? default_ : owner; }

  UserDialogs& dialogs_;
  BoxOwner default_;
};

}  // namespace tvk
