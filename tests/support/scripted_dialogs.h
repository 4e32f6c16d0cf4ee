#pragma once
// Dialogs answered by the test, as a person would: boxes are recorded, and
// questions and file dialogs stay open until the test answers them, so a
// datagram or a timeout can arrive while one is open. Answers queued in
// advance are given at once.

#include <deque>
#include <functional>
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
    BoxOwner owner = BoxOwner::MainWindow;
  };
  using Chosen = std::function<void(std::optional<std::string>)>;

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner owner = BoxOwner::ProgramDefault) override {
    boxes.push_back({icon, caption, text, owner});
  }
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool)> answer) override {
    questions.push_back({BoxIcon::Question, caption, text});
    open_questions_.push_back(std::move(answer));
    if (!answers.empty()) {
      const bool yes = answers.front();
      answers.pop_front();
      answer_question(yes);
    }
  }
  // Three-answer questions are kept apart from the Yes/No ones. An answer
  // queued in `choice_answers` is given at once; else `every_choice`, when
  // set, answers every such question (for tests about what follows it);
  // else the question stays open.
  void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                         std::function<void(Choice)> answer) override {
    choices.push_back({BoxIcon::Question, caption, text});
    open_choices_.push_back(std::move(answer));
    if (!choice_answers.empty()) {
      const Choice choice = choice_answers.front();
      choice_answers.pop_front();
      answer_choice(choice);
    } else if (every_choice) {
      answer_choice(*every_choice);
    }
  }
  void choose_save_file(const FileRequest& request, Chosen chosen) override {
    save_requests.push_back(request);
    open_files_.push_back(std::move(chosen));
    if (!save_paths.empty()) {
      auto path = save_paths.front();
      save_paths.pop_front();
      answer_file(path);
    }
  }
  void choose_open_file(const FileRequest& request, Chosen chosen) override {
    open_requests.push_back(request);
    open_files_.push_back(std::move(chosen));
    if (!open_paths.empty()) {
      auto path = open_paths.front();
      open_paths.pop_front();
      answer_file(path);
    }
  }
  void shell_open(const std::string& target) override { opened.push_back(target); }
  void play_sound(Sound sound) override { sounds.push_back(sound); }

  // Answers the oldest open question; false when none is open.
  bool answer_question(bool yes) {
    if (open_questions_.empty()) return false;
    auto answer = std::move(open_questions_.front());
    open_questions_.pop_front();
    answer(yes);
    return true;
  }
  // Answers the oldest open file dialog (nullopt cancels).
  bool answer_file(std::optional<std::string> path) {
    if (open_files_.empty()) return false;
    auto chosen = std::move(open_files_.front());
    open_files_.pop_front();
    chosen(std::move(path));
    return true;
  }
  // Answers the oldest open three-answer question; false when none is open.
  bool answer_choice(Choice choice) {
    if (open_choices_.empty()) return false;
    auto answer = std::move(open_choices_.front());
    open_choices_.pop_front();
    answer(choice);
    return true;
  }
  bool question_open() const { return !open_questions_.empty(); }
  bool choice_open() const { return !open_choices_.empty(); }
  bool file_dialog_open() const { return !open_files_.empty(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }

  std::vector<Box> boxes;
  std::vector<Box> questions;
  std::deque<bool> answers;  // queued in advance: answered at once
  std::vector<Box> choices;  // the three-answer questions asked
  std::deque<Choice> choice_answers;
  std::optional<Choice> every_choice;
  std::vector<FileRequest> save_requests;
  std::vector<FileRequest> open_requests;
  std::deque<std::optional<std::string>> save_paths;  // nullopt: the user cancels
  std::deque<std::optional<std::string>> open_paths;
  std::vector<std::string> opened;
  std::vector<Sound> sounds;

 private:
  std::deque<std::function<void(bool)>> open_questions_;
  std::deque<std::function<void(Choice)>> open_choices_;
  std::deque<Chosen> open_files_;
};

}  // namespace tvk::test
