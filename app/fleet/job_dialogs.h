#pragma once
// The dialogs of one device's job: the file dialogs are answered with the
// files the command line names, the tool's confirmation questions with Yes
// (the user asked for the command), and every message box is kept for the
// job's verdict.

#include <optional>
#include <string>
#include <vector>

#include "app/model/user_dialogs.h"

namespace tvk {

class JobDialogs final : public UserDialogs {
 public:
  struct Box {
    BoxIcon icon;
    std::string caption;
    std::string text;
  };

  std::string save_path;  // the answer of a save-file dialog; empty: cancel
  std::string open_path;  // the answer of an open-file dialog; empty: cancel
  std::vector<Box> boxes;

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner = BoxOwner::ProgramDefault) override {
    boxes.push_back({icon, caption, text});
  }
  void ask_yes_no(const std::string&, const std::string&, std::function<void(bool)> answer) override {
    answer(true);
  }
  // The only three-answer question is the offer to save the EEPROM before
  // a harmful command: the job has saved it itself as its first step (or
  // was told not to), so the tool goes on without another backup.
  void ask_yes_no_cancel(const std::string&, const std::string&, std::function<void(Choice)> answer) override {
    answer(Choice::No);
  }
  void choose_save_file(const FileRequest&, std::function<void(std::optional<std::string>)> chosen) override {
    chosen(answer(save_path));
  }
  void choose_open_file(const FileRequest&, std::function<void(std::optional<std::string>)> chosen) override {
    chosen(answer(open_path));
  }
  void shell_open(const std::string&) override {}
  void play_sound(Sound) override {}

 private:
  static std::optional<std::string> answer(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return path;
  }
};

}  // namespace tvk
