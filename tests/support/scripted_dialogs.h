#pragma once
// Dialogs answered from a script: boxes are recorded, questions and file
// dialogs take the answers the test queued, shell "Open" is recorded.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/model/user_dialogs.h"

namespace tvk::test {

class ScriptedDialogs final : public UserDialogs {
 public:
  struct Box {
    BoxIcon icon;
    std::string caption;
    std::string text;
  };

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text) override {
    boxes.push_back({icon, caption, text});
  }
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool)> answer) override {
    questions.push_back({BoxIcon::Question, caption, text});
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    answer(yes);
  }
  void choose_save_file(const SaveFileRequest& request,
                        std::function<void(std::optional<std::string>)> chosen) override {
    save_requests.push_back(request);
    std::optional<std::string> path;
    if (!save_paths.empty()) {
      path = save_paths.front();
      save_paths.pop_front();
    }
    chosen(path);
  }
  void shell_open(const std::string& target) override { opened.push_back(target); }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }

  std::vector<Box> boxes;
  std::vector<Box> questions;
  std::deque<bool> answers;
  std::vector<SaveFileRequest> save_requests;
  std::deque<std::optional<std::string>> save_paths;  // nullopt: the user cancels
  std::vector<std::string> opened;
};

}  // namespace tvk::test
