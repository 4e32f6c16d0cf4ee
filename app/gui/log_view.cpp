#include "app/gui/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tvk {

namespace {

// Characters that QTextDocument takes as the end of a block or of a line
// would split one log line into several; they are shown as U+FFFD.
void neutralise_separators(QChar* p, QChar* const end) {
  for (; p != end; ++p) {
    const char16_t c = p->unicode();
    if (c == u'\r' || c == u'\n' || c == u'\x2028' || c == u'\x2029' || c == u'\xFDD0' ||
        c == u'\xFDD1')
      *p = QChar::ReplacementCharacter;
  }
}

// True for a line of ASCII without '\r' or '\n': its bytes are its
// characters, nothing to decode or neutralise. Nearly every log line is.
bool plain_ascii(const std::string& line) {
  unsigned char all = 0;
  for (const char c : line) all |= static_cast<unsigned char>(c);
  return (all & 0x80) == 0 && std::memchr(line.data(), '\r', line.size()) == nullptr &&
         std::memchr(line.data(), '\n', line.size()) == nullptr;
}

// Lines [from, to) as document text, one '\n' between them; with a '\n'
// before the first and after the last when asked.
QString document_text(const std::vector<std::string>& lines, std::size_t from, std::size_t to,
                      bool newline_before, bool newline_after) {
  qsizetype size = static_cast<qsizetype>(to - from) + 1;
  for (std::size_t i = from; i < to; ++i) size += static_cast<qsizetype>(lines[i].size());
  QString text;
  text.reserve(size);
  for (std::size_t i = from; i < to; ++i) {
    if (i != from || newline_before) text += QLatin1Char('\n');
    const std::string& line = lines[i];
    if (plain_ascii(line)) {
      text += QLatin1String(line.data(), static_cast<qsizetype>(line.size()));
    } else {
      const qsizetype at = text.size();
      text += QString::fromStdString(line);
      neutralise_separators(text.data() + at, text.data() + text.size());
    }
  }
  if (newline_after) text += QLatin1Char('\n');
  return text;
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
  // Laying out a trace line of 2.7 kB is mostly text shaping, which plain
  // Latin text does not need (no ligatures or kerning in a log); scripts
  // that need shaping still get it.
  QFont plain = font();
  plain.setStyleStrategy(QFont::PreferNoShaping);
  setFont(plain);

  pane_.observer.appended = [this](std::size_t) { schedule_flush(); };
  pane_.observer.cleared = [this] {
    keep_ = 0;
    normalise();
    schedule_flush();
  };
  pane_.observer.last_removed = [this] {
    // A removed line that was still pending simply never gets shown.
    const std::size_t size = pane_.size();
    if (size < front_new_ + keep_) keep_ = size > front_new_ ? size - front_new_ : 0;
    normalise();
    schedule_flush();
  };
  pane_.observer.replaced = [this] {
    keep_ = 0;
    normalise();
    schedule_flush();
  };
  pane_.observer.range_replaced = [this](std::size_t first, std::size_t removed, std::size_t inserted) {
    if (own_edit_) {  // the document shows it already
      own_edit_ = false;
      return;
    }
    if (first == 0) {
      if (removed <= front_new_) {
        front_new_ = front_new_ - removed + inserted;
      } else {
        const std::size_t gone = std::min(keep_, removed - front_new_);
        front_stale_ += gone;
        keep_ -= gone;
        front_new_ = inserted;
      }
    } else if (first < front_new_) {
      keep_ = 0;
    } else if (first < front_new_ + keep_) {
      keep_ = first - front_new_;  // shown lines from `first` on are stale
    }
    normalise();
    schedule_flush();
  };

  deferred_flush_ = new QTimer(this);
  deferred_flush_->setSingleShot(true);
  connect(deferred_flush_, &QTimer::timeout, this, [this] {
    if (flush_scheduled_) flush_now();
  });

  connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
    if (!applying_) copy_user_edit_to_pane(position, added);
  });

  if (pane_.size() != 0) schedule_flush();
}

LogView::~LogView() { pane_.observer = {}; }

void LogView::normalise() {
  if (keep_ == 0) front_stale_ = front_new_ = 0;
}

void LogView::all_shown_lines_stale() {
  keep_ = 0;
  normalise();
}

bool LogView::out_of_step_in_front_or_middle() const {
  return doc_lines_ > 0 && (keep_ == 0 || front_stale_ > 0 || front_new_ > 0 || front_stale_ + keep_ < doc_lines_);
}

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
  if (!out_of_step_in_front_or_middle() && pane_.size() == keep_) return;
  since_flush_.start();
  write_document(true);
}

void LogView::drop_stale_lines() {
  if (out_of_step_in_front_or_middle()) write_document(false);
}

void LogView::write_document(bool append_pending) {
  const std::vector<std::string>& lines = pane_.lines();
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  const int top = bar->value();
  std::size_t front_removed = 0;
  std::size_t front_inserted = 0;

  applying_ = true;
  QTextDocument* doc = document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();

  if (doc_lines_ > 0 && keep_ == 0) {
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    front_removed = doc_lines_;
    doc_lines_ = 0;
  } else if (doc_lines_ > 0) {
    const std::size_t kept_end = front_stale_ + keep_;
    if (kept_end < doc_lines_) {
      const QTextBlock last_kept = doc->findBlockByNumber(static_cast<int>(kept_end - 1));
      cursor.setPosition(last_kept.position() + last_kept.length() - 1);
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      doc_lines_ = kept_end;
    }
    if (front_stale_ > 0 || front_new_ > 0) {
      cursor.setPosition(0);
      if (front_stale_ > 0)
        cursor.setPosition(doc->findBlockByNumber(static_cast<int>(front_stale_)).position(),
                           QTextCursor::KeepAnchor);
      if (front_new_ > 0)
        cursor.insertText(document_text(lines, 0, front_new_, false, true));
      else
        cursor.removeSelectedText();
      front_removed = front_stale_;
      front_inserted = front_new_;
      doc_lines_ = doc_lines_ - front_stale_ + front_new_;
      keep_ += front_new_;
      front_stale_ = front_new_ = 0;
    }
  }

  if (append_pending && lines.size() > keep_) {
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(document_text(lines, keep_, lines.size(), doc_lines_ > 0, false));
    doc_lines_ = keep_ = lines.size();
  }

  cursor.endEditBlock();
  doc_blocks_ = doc->blockCount();
  applying_ = false;

  if (at_end)
    jump_to_line(bar->maximum());
  else if (front_removed != 0 || front_inserted != 0)  // keep the lines the user reads in view
    jump_to_line(std::max(0, top - static_cast<int>(front_removed) + static_cast<int>(front_inserted)));
}

// QPlainTextEdit scrolls to a new top line by laying out every block between
// the old top line and the new one (up to two screens of them) when the
// viewport may repaint at once, and then scrolls the pixels it has. That
// suits a few new lines. After a burst those blocks are long lines nobody
// will see; with updates off the top line is simply set, and turning them
// on again repaints the viewport once.
void LogView::jump_to_line(int line) {
  QScrollBar* bar = verticalScrollBar();
  if (bar->value() == line) return;
  QWidget* port = viewport();
  if (std::abs(line - bar->value()) <= bar->pageStep() || !port->updatesEnabled()) {
    bar->setValue(line);
    return;
  }
  port->setUpdatesEnabled(false);
  bar->setValue(line);
  port->setUpdatesEnabled(true);
}

void LogView::copy_user_edit_to_pane(int position, int added) {
  const QTextDocument* doc = document();
  const int blocks = doc->blockCount();
  const int last_char = doc->characterCount() - 1;
  const int first = doc->findBlock(std::min(position, last_char)).blockNumber();
  const int last_new = doc->findBlock(std::min(position + added, last_char)).blockNumber();
  const int last_old = last_new - (blocks - doc_blocks_);
  doc_blocks_ = blocks;
  if (first < 0 || last_new < first || last_old < first) {  // not a change we can follow
    doc_lines_ = doc->isEmpty() ? 0 : static_cast<std::size_t>(blocks);
    all_shown_lines_stale();
    schedule_flush();
    return;
  }

  // Blocks before `first` are unchanged, and so are those after the change;
  // an empty document holds no line, not one empty line.
  const auto ufirst = static_cast<std::size_t>(first);
  const std::size_t old_count = doc_lines_ == 0 ? 0 : static_cast<std::size_t>(last_old - first + 1);
  const std::size_t new_count = doc->isEmpty() ? 0 : static_cast<std::size_t>(last_new - first + 1);
  const bool touches_stale =
      doc_lines_ > 0 && (ufirst < front_stale_ || ufirst + old_count > front_stale_ + keep_);
  doc_lines_ = doc_lines_ - old_count + new_count;
  if (touches_stale) {
    all_shown_lines_stale();
    schedule_flush();
    return;
  }

  const std::size_t pane_first = front_new_ + (ufirst - front_stale_);
  std::vector<std::string> edited;
  edited.reserve(new_count);
  QTextBlock b = doc->findBlockByNumber(first);
  for (std::size_t i = 0; i < new_count; ++i, b = b.next()) edited.push_back(b.text().toStdString());
  keep_ = keep_ - old_count + new_count;
  normalise();
  if (old_count == new_count &&
      std::equal(edited.begin(), edited.end(), pane_.lines().begin() + static_cast<std::ptrdiff_t>(pane_first)))
    return;  // only formats changed

  own_edit_ = true;
  pane_.replace_lines(pane_first, old_count, std::move(edited));
  own_edit_ = false;
}

void LogView::keyPressEvent(QKeyEvent* event) {
  drop_stale_lines();
  QPlainTextEdit::keyPressEvent(event);
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
  drop_stale_lines();
  QPlainTextEdit::inputMethodEvent(event);
}

void LogView::insertFromMimeData(const QMimeData* source) {
  drop_stale_lines();
  QPlainTextEdit::insertFromMimeData(source);
}

void LogView::dropEvent(QDropEvent* event) {
  drop_stale_lines();
  QPlainTextEdit::dropEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  drop_stale_lines();
  QPlainTextEdit::contextMenuEvent(event);
}

}  // namespace tvk
