#pragma once
// UserDialogs with Qt's dialogs. Nothing here blocks: every box is opened
// with show()/open() and answers through its callback later, so a message
// raised inside a socket or timer handler returns at once.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/user_dialogs.h"

namespace tvk {

class QtDialogs : public UserDialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

  // The window the boxes belong to (and are centred on).
  void set_parent(QWidget* parent) { parent_ = parent; }

  void message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                   BoxOwner owner = BoxOwner::ProgramDefault) override;
  // A question without an owner leaves the window usable, as a box does.
  void ask_yes_no(const std::string& caption, const std::string& text,
                  std::function<void(bool yes)> answer) override;
  void ask_yes_no(const std::string& caption, const std::string& text, BoxOwner owner,
                  std::function<void(bool yes)> answer) override;
  // Yes, No and Cancel; Escape and the title bar's close answer Cancel.
  void ask_yes_no_cancel(const std::string& caption, const std::string& text,
                         std::function<void(Choice choice)> answer) override;
  void choose_save_file(const FileRequest& request,
                        std::function<void(std::optional<std::string> path)> chosen) override;
  void choose_open_file(const FileRequest& request,
                        std::function<void(std::optional<std::string> path)> chosen) override;
  void shell_open(const std::string& target) override;
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        std::function<void()> closed) override;
  void message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                        BoxOwner owner, std::function<void()> closed) override;
  // QApplication::beep(): the desktop's alert sound stands in for "Asterisk".
  void play_sound(Sound sound) override;

  // The file name the save dialog will offer next: the one chosen last in
  // this run, else the request's default name.
  QString next_save_name(const FileRequest& request) const;

  // Recording instead of showing, for tests that drive the whole window:
  // every call is noted, nothing opens, and questions and file dialogs wait
  // in the record until answer_*() is called.
  struct Call {
    enum class Kind { MessageBox, YesNo, YesNoCancel, SaveFile, OpenFile, ShellOpen, Sound } kind;
    BoxIcon icon = BoxIcon::Information;
    std::string caption;
    std::string text;  // message text, or the shell target, or the offered file name
    FileRequest save_request;
    BoxOwner owner = BoxOwner::MainWindow;
  };
  void set_record_only(bool on) { record_only_ = on; }
  const std::vector<Call>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  // Answers the oldest question still open; false when there is none.
  bool answer_yes_no(bool yes);
  // Answers the oldest three-answer question still open; false when none.
  bool answer_yes_no_cancel(Choice choice);
  // Answers the oldest file request still open; nullopt cancels.
  bool answer_save_file(std::optional<std::string> path);

 private:
  void remember_save_name(const QString& path) { last_save_path_ = path; }
  void open_file_dialog(const FileRequest& request, bool save,
                        std::function<void(std::optional<std::string> path)> chosen);

  QPointer<QWidget> parent_;
  QString last_save_path_;
  bool record_only_ = false;
  std::vector<Call> calls_;
  std::vector<std::function<void(bool)>> open_questions_;
  std::vector<std::function<void(Choice)>> open_choices_;
  std::vector<std::function<void(std::optional<std::string>)>> open_file_requests_;
};

// "\r\n" as Windows writes it becomes a plain line break.
QString dialog_text(const std::string& text);

}  // namespace tvk
