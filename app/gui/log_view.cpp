#include "app/gui/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

namespace tvk {

namespace {

// Characters that QTextDocument takes as the end of a block or of a line
// would split one log line into several; they are shown as U+FFFD.
void neutralise_separators(QString& text) {
  QChar* p = text.data();
  QChar* const end = p + text.size();
  for (; p != end; ++p) {
    const char16_t c = p->unicode();
    if (c == u'\r' || c == u'\x2028' || c == u'\x2029' || c == u'\xFDD0' || c == u'\xFDD1')
      *p = QChar::ReplacementCharacter;
  }
}

}  // namespace

LogView::LogView(LogPane& pane, QWidget* parent) : QPlainTextEdit(parent), pane_(pane) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Program output is not something to undo, and an undo stack would keep a
  // second copy of megabytes of trace lines.
  setUndoRedoEnabled(false);
  document()->setUndoRedoEnabled(false);

  pane_.observer.appended = [this](std::size_t) { schedule_flush(); };
  pane_.observer.cleared = [this] {
    keep_ = 0;
    schedule_flush();
  };
  pane_.observer.last_removed = [this] {
    // A removed line that was still pending simply never gets shown.
    keep_ = std::min(keep_, pane_.size());
    schedule_flush();
  };
  pane_.observer.replaced = [this] {
    if (writing_back_) return;
    keep_ = 0;
    schedule_flush();
  };

  deferred_flush_ = new QTimer(this);
  deferred_flush_->setSingleShot(true);
  connect(deferred_flush_, &QTimer::timeout, this, [this] {
    if (flush_scheduled_) flush_now();
  });

  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!applying_) copy_user_edit_to_pane();
  });

  if (pane_.size() != 0) schedule_flush();
}

LogView::~LogView() { pane_.observer = {}; }

void LogView::schedule_flush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  const qint64 wait = since_flush_.isValid() ? min_flush_interval_ms_ - since_flush_.elapsed() : 0;
  if (wait > 0) {
    deferred_flush_->start(static_cast<int>(wait));
    return;
  }
  QTimer::singleShot(0, this, [this] {
    if (flush_scheduled_) flush_now();
  });
}

void LogView::flush_now() {
  flush_scheduled_ = false;
  deferred_flush_->stop();
  const std::vector<std::string>& lines = pane_.lines();
  if (keep_ == doc_lines_ && lines.size() == doc_lines_) return;
  since_flush_.start();

  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();

  applying_ = true;
  QTextDocument* doc = document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();

  if (keep_ < doc_lines_) {
    if (keep_ == 0) {
      cursor.select(QTextCursor::Document);
    } else {
      const QTextBlock last_kept = doc->findBlockByNumber(static_cast<int>(keep_ - 1));
      cursor.setPosition(last_kept.position() + last_kept.length() - 1);
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
  }

  if (lines.size() > keep_) {
    std::size_t bytes = lines.size() - keep_;
    for (std::size_t i = keep_; i < lines.size(); ++i) bytes += lines[i].size();
    std::string joined;
    joined.reserve(bytes);
    for (std::size_t i = keep_; i < lines.size(); ++i) {
      if (i != 0) joined += '\n';
      joined += lines[i];
    }
    QString text = QString::fromStdString(joined);
    neutralise_separators(text);  // '\n' between the lines stays
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
  }

  cursor.endEditBlock();
  doc_lines_ = keep_ = lines.size();
  applying_ = false;

  if (at_end) bar->setValue(bar->maximum());
}

void LogView::copy_user_edit_to_pane() {
  // The document is the truth now; lines the pane gained since the last
  // flush are still pending and stay behind it.
  std::vector<std::string> lines;
  const QTextDocument* doc = document();
  const bool empty = doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
  if (!empty) {
    lines.reserve(static_cast<std::size_t>(doc->blockCount()) + pane_.size() - std::min(pane_.size(), keep_));
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) lines.push_back(b.text().toStdString());
  }
  const std::size_t shown = lines.size();
  for (std::size_t i = keep_; i < pane_.size(); ++i) lines.push_back(pane_.lines()[i]);

  writing_back_ = true;
  pane_.set_lines(std::move(lines));
  writing_back_ = false;
  doc_lines_ = keep_ = shown;
  if (pane_.size() > shown) schedule_flush();
}

}  // namespace tvk
