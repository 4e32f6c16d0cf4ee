#pragma once
// Dialogs answered by the test, as a person would: boxes are recorded, and
// questions and file dialogs stay open until the test answers them, so a
// datagram or a timeout can arrive while one is open. An answer queued in
// advance is given as the window gives a person's click: after the call
// that opened the dialog has returned, from the scheduler (a VirtualScheduler
// delivers it on the next advance(), even advance(0)). A box that the logic
// waits for (message_box_then) stays open until the test closes it.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/user_dialogs.h"
#include "protocol/scheduler.h"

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

  // Queued answers are delivered through scheduler, which must outlive this.
  explicit ScriptedDialogs(Scheduler& scheduler) : scheduler_(scheduler) {}
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;
  ~ScriptedDialogs() override { drop_deliveries(); }

  // Forgets everything asked, open and queued, as a new set of dialogs
  // would; answers on their way are dropped.
  void reset() {
    drop_deliveries();
    boxes.clear();
    questions.clear();
    answers.clear();
    choices.clear();
    choice_answers.clear();
    every_choice.reset();
    save_requests.clear();
    open_requests.clear();
    save_paths.clear();
    open_paths.clear();
    opened.clear();
    sounds.clear();
    open_questions_.clear();
    open_choices_.clear();
    open_files_.clear();
    open_boxes_.clear();
  }

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner owner = BoxOwner::ProgramDefault) override {
    boxes.push_back({icon, caption, text, owner});
  }
  // Recorded in `boxes` like any box; `closed` runs when the test closes
  // it (close_box()), never before.
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        std::function<void()> closed) override {
    message_box_then(icon, caption, text, BoxOwner::ProgramDefault, std::move(closed));
  }
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        BoxOwner owner, std::function<void()> closed) override {
    message_box(icon, caption, text, owner);
    open(open_boxes_, std::move(closed));
  }
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool)> answer) override {
    ask_yes_no(caption, text, BoxOwner::ProgramDefault, std::move(answer));
  }
  void ask_yes_no(const std::string& caption, const std::string& text, BoxOwner owner,
                  std::function<void(bool)> answer) override {
    questions.push_back({BoxIcon::Question, caption, text, owner});
    const auto id = open(open_questions_, std::move(answer));
    if (!answers.empty()) {
      deliver(open_questions_, id, answers.front());
      answers.pop_front();
    }
  }
  // Three-answer questions are kept apart from the Yes/No ones. An answer
  // queued in `choice_answers` is given first; else `every_choice`, when
  // set, answers every such question (for tests about what follows it);
  // else the question stays open.
  void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                         std::function<void(Choice)> answer) override {
    choices.push_back({BoxIcon::Question, caption, text});
    const auto id = open(open_choices_, std::move(answer));
    if (!choice_answers.empty()) {
      deliver(open_choices_, id, choice_answers.front());
      choice_answers.pop_front();
    } else if (every_choice) {
      deliver(open_choices_, id, *every_choice);
    }
  }
  void choose_save_file(const FileRequest& request, Chosen chosen) override {
    save_requests.push_back(request);
    const auto id = open(open_files_, std::move(chosen));
    if (!save_paths.empty()) {
      deliver(open_files_, id, save_paths.front());
      save_paths.pop_front();
    }
  }
  void choose_open_file(const FileRequest& request, Chosen chosen) override {
    open_requests.push_back(request);
    const auto id = open(open_files_, std::move(chosen));
    if (!open_paths.empty()) {
      deliver(open_files_, id, open_paths.front());
      open_paths.pop_front();
    }
  }
  void shell_open(const std::string& target) override { opened.push_back(target); }
  void play_sound(Sound sound) override { sounds.push_back(sound); }

  // Answers the oldest open question; false when none is open.
  bool answer_question(bool yes) { return answer_oldest(open_questions_, yes); }
  // Answers the oldest open file dialog (nullopt cancels).
  bool answer_file(std::optional<std::string> path) { return answer_oldest(open_files_, std::move(path)); }
  // Answers the oldest open three-answer question; false when none is open.
  bool answer_choice(Choice choice) { return answer_oldest(open_choices_, choice); }
  // Closes the oldest box the logic waits for, as the user's OK does;
  // false when none is open.
  bool close_box() {
    if (open_boxes_.empty()) return false;
    auto closed = std::move(open_boxes_.front().answer);
    open_boxes_.pop_front();
    if (closed) closed();
    return true;
  }
  bool question_open() const { return !open_questions_.empty(); }
  bool choice_open() const { return !open_choices_.empty(); }
  bool file_dialog_open() const { return !open_files_.empty(); }
  bool box_open() const { return !open_boxes_.empty(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }

  std::vector<Box> boxes;
  std::vector<Box> questions;
  std::deque<bool> answers;  // queued in advance: answered from the scheduler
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
  // A dialog that is open, with the callback its answer goes to.
  template <class Answer>
  struct Open {
    std::uint64_t id;
    Answer answer;
  };
  template <class Answer>
  using OpenList = std::deque<Open<Answer>>;

  template <class Answer>
  std::uint64_t open(OpenList<Answer>& list, Answer answer) {
    list.push_back({++last_dialog_id_, std::move(answer)});
    return last_dialog_id_;
  }
  template <class Answer, class Value>
  static bool answer_oldest(OpenList<Answer>& list, Value value) {
    if (list.empty()) return false;
    auto answer = std::move(list.front().answer);
    list.pop_front();
    if (answer) answer(std::move(value));
    return true;
  }
  // Answers dialog `id` from the scheduler, unless the test has answered it
  // by then.
  template <class Answer, class Value>
  void deliver(OpenList<Answer>& list, std::uint64_t id, Value value) {
    const auto task = std::make_shared<Scheduler::TaskId>(0);
    *task = scheduler_.call_after(0, [this, &list, id, task, value = std::move(value)]() mutable {
      std::erase(deliveries_, *task);
      const auto it = std::find_if(list.begin(), list.end(), [id](const auto& d) { return d.id == id; });
      if (it == list.end()) return;
      auto answer = std::move(it->answer);
      list.erase(it);
      if (answer) answer(std::move(value));
    });
    deliveries_.push_back(*task);
  }
  void drop_deliveries() {
    for (const auto task : deliveries_) scheduler_.cancel(task);
    deliveries_.clear();
  }

  Scheduler& scheduler_;
  std::uint64_t last_dialog_id_ = 0;
  std::vector<Scheduler::TaskId> deliveries_;
  OpenList<std::function<void(bool)>> open_questions_;
  OpenList<std::function<void(Choice)>> open_choices_;
  OpenList<Chosen> open_files_;
  OpenList<std::function<void()>> open_boxes_;
};

}  // namespace tvk::test
