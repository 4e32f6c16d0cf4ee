/*
 * Shows the program's messages, questions and file dialogs with non-blocking Qt boxes, or, in
 * record-only mode, notes each call in calls_ and parks its callback instead of opening anything.
 * Boxes come from make_box, which makes them application-modal and self-deleting; make_owned_box
 * drops the parent and, while no modal window is open, the modality for boxes owned by nobody.
 * Answers arrive through the finished signal, connected with the box or dialog itself as context,
 * so the connection and its captured callback go when the box is deleted. In record mode the
 * answer_* methods resolve parked callbacks oldest first. The last path accepted in a file dialog
 * is remembered and offered by the next save dialog.
 */
#include "app/gui/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace tvk {

namespace {

// Information, and any value the switch does not name, falls through to QMessageBox::Information.
QMessageBox::Icon to_qt(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error:
      return QMessageBox::Critical;
    case BoxIcon::Question:
      return QMessageBox::Question;
    case BoxIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

QMessageBox* make_box(QWidget* parent, QMessageBox::Icon icon, const std::string& caption,
                      const std::string& text, QMessageBox::StandardButtons buttons) {
  // The text is shown as plain text (set below), so characters that look like markup appear as
  // typed.
  auto* box = new QMessageBox(icon, QString::fromStdString(caption), dialog_text(text), buttons, parent);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setTextFormat(Qt::PlainText);
  // Each box frees itself once closed, so no caller keeps or deletes the pointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the whole program, as the boxes of the original tool are, but
  // opened without a nested event loop.
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

// A box belongs to the window, or to nobody: then it leaves the window
// usable. A modal window that is open already (the wait splash) would block
// a box without modality, so such a box is modal itself while one is open:
// it stands over that window and can be answered.
QMessageBox* make_owned_box(QWidget* window, BoxOwner owner, QMessageBox::Icon icon,
                            const std::string& caption, const std::string& text,
                            QMessageBox::StandardButtons buttons) {
  QMessageBox* box = make_box(owner == BoxOwner::None ? nullptr : window, icon, caption, text, buttons);
  // The check is made once, at creation; a modal window opened later leaves this box's modality as
  // it is.
  if (owner == BoxOwner::None && QApplication::activeModalWidget() == nullptr)
    box->setWindowModality(Qt::NonModal);
  return box;
}

}  // namespace

// Only the pair is replaced: "a\r\nb" becomes "a\nb", while a lone "\r" stays.
QString dialog_text(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void QtDialogs::message_box(BoxIcon icon, const std::string& caption, const std::string& text,
                            BoxOwner owner) {
  // A plain message needs no answer, so nothing is parked for answer_*().
  if (record_only_) {
    calls_.push_back({Call::Kind::MessageBox, icon, caption, text, {}, owner});
    return;
  }
  // parent_ is a QPointer, so a destroyed window yields nullptr and the box opens without a
  // parent.
  make_owned_box(parent_.data(), owner, to_qt(icon), caption, text, QMessageBox::Ok)->show();
}

void QtDialogs::ask_yes_no(const std::string& caption, const std::string& text,
                           std::function<void(bool yes)> answer) {
  // Without an owner argument the question belongs to the main window.
  ask_yes_no(caption, text, BoxOwner::MainWindow, std::move(answer));
}

void QtDialogs::ask_yes_no(const std::string& caption, const std::string& text, BoxOwner owner,
                           std::function<void(bool yes)> answer) {
  if (record_only_) {
    calls_.push_back({Call::Kind::YesNo, BoxIcon::Question, caption, text, {}, owner});
    // The callback waits in open_questions_ until answer_yes_no() takes it, oldest first.
    open_questions_.push_back(std::move(answer));
    return;
  }
  QMessageBox* box = make_owned_box(parent_.data(), owner, QMessageBox::Question, caption, text,
                                    QMessageBox::Yes | QMessageBox::No);
  // Enter answers Yes; Escape, and any close that is not Yes, answer No through the result check
  // below.
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::No);
  QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer)](int result) {
    if (answer) answer(result == QMessageBox::Yes);
  });
  box->show();
}

void QtDialogs::ask_yes_no_cancel(const std::string& caption, const std::string& text,
                                  std::function<void(Choice choice)> answer) {
  if (record_only_) {
    calls_.push_back(
        {Call::Kind::YesNoCancel, BoxIcon::Question, caption, text, {}, BoxOwner::MainWindow});
    open_choices_.push_back(std::move(answer));
    return;
  }
  // The three-answer box always belongs to parent_ and keeps the application modality from
  // make_box; it does not take an owner.
  QMessageBox* box = make_box(parent_, QMessageBox::Question, caption, text,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // A screen reader announces the box by its caption and reads the
  // question as its description.
  box->setAccessibleName(QString::fromStdString(caption));
  box->setAccessibleDescription(dialog_text(text));
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::Cancel);
  QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer)](int result) {
    // Yes maps to Yes, No to No, and every other result (Cancel, Escape, the title bar's close) to
    // Cancel.
    if (!answer) return;
    answer(result == QMessageBox::Yes  ? Choice::Yes
           : result == QMessageBox::No ? Choice::No
                                       : Choice::Cancel);
  });
  box->show();
}

QString QtDialogs::next_save_name(const FileRequest& request) const {
  // For example, after "a.epb" was chosen in any file dialog, the next save dialog offers that
  // path even when request.default_name differs.
  if (!last_save_path_.isEmpty()) return last_save_path_;
  return QString::fromStdString(request.default_name);
}

void QtDialogs::choose_save_file(const FileRequest& request,
                                 std::function<void(std::optional<std::string> path)> chosen) {
  open_file_dialog(request, true, std::move(chosen));
}

void QtDialogs::choose_open_file(const FileRequest& request,
                                 std::function<void(std::optional<std::string> path)> chosen) {
  open_file_dialog(request, false, std::move(chosen));
}

void QtDialogs::open_file_dialog(const FileRequest& request, bool save,
                                 std::function<void(std::optional<std::string> path)> chosen) {
  if (record_only_) {
    // The text field records the name a save dialog would offer, for open requests as well, and
    // save_request keeps the whole request.
    calls_.push_back({save ? Call::Kind::SaveFile : Call::Kind::OpenFile, BoxIcon::Information,
                      request.title, next_save_name(request).toStdString(), request});
    open_file_requests_.push_back(std::move(chosen));
    return;
  }
  auto* dialog = new QFileDialog(parent_);
  dialog->setObjectName(save ? QStringLiteral("SaveFileDialog") : QStringLiteral("OpenFileDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Overwrite confirmation is QFileDialog's default (no DontConfirmOverwrite).
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.title.empty()) dialog->setWindowTitle(QString::fromStdString(request.title));
  if (!request.initial_folder.empty()) dialog->setDirectory(QString::fromStdString(request.initial_folder));
  // For example, filter_name "EEPROM image" and pattern "*.epb" give the filter "EEPROM image
  // (*.epb)".
  dialog->setNameFilter(QString::fromStdString(request.filter_name + " (" + request.pattern + ")"));
  dialog->setDefaultSuffix(QString::fromStdString(request.default_extension));
  if (save) dialog->selectFile(next_save_name(request));
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [this, dialog, chosen = std::move(chosen)](int result) {
                     std::optional<std::string> path;
                     // Only an accepted dialog with a selection yields a path; otherwise path
                     // stays nullopt, which the callback takes as cancelled.
                     if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
                       const QString file = dialog->selectedFiles().constFirst();
                       // The path is remembered in Qt's form with forward slashes, but handed on
                       // with the platform's separators.
                       remember_save_name(file);
                       path = QDir::toNativeSeparators(file).toStdString();
                     }
                     if (chosen) chosen(std::move(path));
                   });
  // open() shows the dialog window-modal and returns at once; the answer comes through finished.
  dialog->open();
}

void QtDialogs::shell_open(const std::string& target) {
  if (record_only_) {
    calls_.push_back({Call::Kind::ShellOpen, BoxIcon::Information, {}, target, {}, BoxOwner::MainWindow});
    return;
  }
  const QString text = QString::fromStdString(target);
  // Text containing "://" is taken as a URL; anything else, such as a Windows path, becomes a file
  // URL.
  const QUrl url = text.contains(QStringLiteral("://")) ? QUrl(text, QUrl::TolerantMode)
                                                       : QUrl::fromLocalFile(text);
  QDesktopServices::openUrl(url);  // the outcome is not reported
}

void QtDialogs::message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                                 std::function<void()> closed) {
  message_box_then(icon, caption, text, BoxOwner::MainWindow, std::move(closed));
}

void QtDialogs::message_box_then(BoxIcon icon, const std::string& caption, const std::string& text,
                                 BoxOwner owner, std::function<void()> closed) {
  if (record_only_) {
    // Recorded through message_box, and closed runs at once, as if the user had dismissed the box
    // immediately.
    message_box(icon, caption, text, owner);
    if (closed) closed();
    return;
  }
  QMessageBox* box = make_owned_box(parent_.data(), owner, to_qt(icon), caption, text, QMessageBox::Ok);
  // closed runs whatever the result, since an OK box has only one answer.
  QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  box->show();
}

// The Sound argument is not looked at: every sound gives the same beep, and the same "Asterisk"
// record.
void QtDialogs::play_sound(Sound) {
  if (record_only_) {
    calls_.push_back({Call::Kind::Sound, BoxIcon::Information, {}, "Asterisk", {}, BoxOwner::MainWindow});
    return;
  }
  QApplication::beep();
}

bool QtDialogs::answer_yes_no(bool yes) {
  if (open_questions_.empty()) return false;
  // The callback is removed before it runs, so a question it asks in turn joins the back of the
  // queue and is not the one this call answers.
  auto answer = std::move(open_questions_.front());
  open_questions_.erase(open_questions_.begin());
  if (answer) answer(yes);
  return true;
}

bool QtDialogs::answer_yes_no_cancel(Choice choice) {
  if (open_choices_.empty()) return false;
  auto answer = std::move(open_choices_.front());
  open_choices_.erase(open_choices_.begin());
  if (answer) answer(choice);
  return true;
}

bool QtDialogs::answer_save_file(std::optional<std::string> path) {
  if (open_file_requests_.empty()) return false;
  auto chosen = std::move(open_file_requests_.front());
  open_file_requests_.erase(open_file_requests_.begin());
  // Remembered before the callback runs, so a save dialog the callback opens already offers this
  // path; nullopt leaves the remembered path unchanged.
  if (path) remember_save_name(QString::fromStdString(*path));
  if (chosen) chosen(std::move(path));
  return true;
}

}  // namespace tvk
