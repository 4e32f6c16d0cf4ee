#include "app/cli/console_dialogs.h"

namespace tvk {

namespace {
QString one_line(const std::string& text) {
  return QString::fromStdString(text).replace("\r\n", " / ").replace('\n', " / ");
}
}  // namespace

void ConsoleDialogs::message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                                 BoxOwner) {
  if (icon == BoxIcon::Error) ++errors_;
  err_ << "[" << QString::fromStdString(caption) << "] " << one_line(text) << Qt::endl;
}

void ConsoleDialogs::ask_yes_no(const std::string& caption, const std::string& text,
                                std::function<void(bool)> answer) {
  err_ << "[" << QString::fromStdString(caption) << "] " << one_line(text) << " -> No" << Qt::endl;
  answer(false);
}

void ConsoleDialogs::ask_yes_no_cancel(const std::string& caption, const std::string& text,
                                       std::function<void(Choice)> answer) {
  err_ << "[" << QString::fromStdString(caption) << "] " << one_line(text) << " -> Yes" << Qt::endl;
  answer(Choice::Yes);
}

void ConsoleDialogs::choose_save_file(const FileRequest&,
                                      std::function<void(std::optional<std::string>)> chosen) {
  chosen(std::nullopt);
}

void ConsoleDialogs::choose_open_file(const FileRequest&,
                                      std::function<void(std::optional<std::string>)> chosen) {
  chosen(std::nullopt);
}

void ConsoleDialogs::shell_open(const std::string& target) {
  err_ << "open " << QString::fromStdString(target) << Qt::endl;
}

}  // namespace tvk
