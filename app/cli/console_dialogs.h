#pragma once
// Dialogs for the command line: boxes are printed, Yes/No questions are
// answered No, the question whether to save the EEPROM before harm is
// answered Yes (the command line backs up by default), file dialogs are
// cancelled, and web pages are named, not opened.

#include <ostream>

#include "app/model/user_dialogs.h"

namespace tvk {

class ConsoleDialogs final : public UserDialogs {
 public:
  explicit ConsoleDialogs(std::ostream& err) : err_(err) {}

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner owner = BoxOwner::ProgramDefault) override;
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool)> answer) override;
  void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                         std::function<void(Choice)> answer) override;
  void choose_save_file(const FileRequest& request,
                        std::function<void(std::optional<std::string>)> chosen) override;
  void choose_open_file(const FileRequest& request,
                        std::function<void(std::optional<std::string>)> chosen) override;
  void shell_open(const std::string& target) override;
  void play_sound(Sound) override {}  // the command line stays quiet

  int error_count() const { return errors_; }

 private:
  std::ostream& err_;
  int errors_ = 0;
};

}  // namespace tvk
