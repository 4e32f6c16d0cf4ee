#pragma once
// Memo1, the log pane of the main window: a plain-text view that mirrors a
// LogPane. Appends are collected and written in one insertion at the end of
// the event-loop turn, so a firmware transfer with the trace on (two lines
// of about 2.7 kB per page) stays cheap. Each insertion costs the layout
// and painting of the newest lines whatever their number, so flushes are
// also kept at least min_flush_interval() apart: lines that arrive one per
// turn in quick succession are written together, at most that much later.
//
// The LogPane is the truth. The document may lag behind it until the next
// flush: lines still to be appended, lines the pane has cleared, deleted or
// dropped from its front but the document still shows. The user may type,
// select and copy; before any edit of the user's reaches the document, the
// lines the pane no longer has are taken out of it, and each edit is copied
// back into the pane as a change of the lines it touched. An edit that
// still touches such a line (it can only come from a path we do not see
// coming) is not copied; the document is rewritten from the pane instead.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstddef>

#include "app/model/log_pane.h"

class QTimer;

namespace tvk {

class LogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kDefaultMinFlushIntervalMs = 40;

  explicit LogView(LogPane& pane, QWidget* parent = nullptr);
  ~LogView() override;

  // Writes what the pane gained or lost since the last flush into the
  // document now instead of at the end of this event-loop turn.
  void flush_now();
  bool flush_pending() const { return flush_scheduled_; }

  // 0: flush at the end of every turn that changed the pane.
  void set_min_flush_interval(int ms) { min_flush_interval_ms_ = ms; }
  int min_flush_interval() const { return min_flush_interval_ms_; }

  // Number of lines (blocks) the document holds; an empty document holds 0.
  std::size_t shown_lines() const { return doc_lines_; }

 protected:
  // The ways the user changes the text; each first drops stale lines.
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void schedule_flush();
  // Brings the document in step with the pane; the lines pending at the end
  // only when `append_pending` is set.
  void write_document(bool append_pending);
  void drop_stale_lines();
  bool out_of_step_in_front_or_middle() const;
  void all_shown_lines_stale();
  void normalise();
  void copy_user_edit_to_pane(int position, int added);
  void jump_to_line(int line);

  LogPane& pane_;
  // The document holds doc_lines_ lines: front_stale_ lines the pane has
  // dropped from its front, then keep_ lines equal to the pane's lines
  // [front_new_, front_new_ + keep_), then stale lines the pane no longer
  // has (cleared, deleted, replaced). Pane lines [0, front_new_) go in
  // place of the front stale lines, the pane's lines after the kept ones
  // are appended. keep_ == 0 means the whole document is stale.
  std::size_t doc_lines_ = 0;
  std::size_t front_stale_ = 0;
  std::size_t front_new_ = 0;
  std::size_t keep_ = 0;
  int doc_blocks_ = 1;  // block count after the last change we know of

  bool flush_scheduled_ = false;
  int min_flush_interval_ms_ = kDefaultMinFlushIntervalMs;
  QElapsedTimer since_flush_;  // invalid until the first flush
  QTimer* deferred_flush_ = nullptr;
  bool applying_ = false;   // our own change of the document
  bool own_edit_ = false;   // our own replace_lines on the pane
};

}  // namespace tvk
