#pragma once
// Memo1, the log pane of the main window: a plain-text view that mirrors a
// LogPane. Appends are collected and written in one insertion at the end of
// the event-loop turn, so a firmware transfer with the trace on (two lines
// of about 2.7 kB per page) stays cheap. Each insertion costs the layout
// and painting of the newest lines whatever their number, so flushes are
// also kept at least min_flush_interval() apart: lines that arrive one per
// turn in quick succession are written together, at most that much later.
// The user may type, select and copy; whatever the user changes is copied
// back into the LogPane.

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

  // Number of lines of the pane the document shows (pending ones excluded).
  std::size_t shown_lines() const { return doc_lines_; }

 private:
  void schedule_flush();
  void copy_user_edit_to_pane();

  LogPane& pane_;
  // The document shows pane lines [0, doc_lines_) as they were at the last
  // flush; the first keep_ of them still equal the pane's. A flush removes
  // the rest and appends the pane's lines from keep_ on.
  std::size_t doc_lines_ = 0;
  std::size_t keep_ = 0;
  bool flush_scheduled_ = false;
  int min_flush_interval_ms_ = kDefaultMinFlushIntervalMs;
  QElapsedTimer since_flush_;  // invalid until the first flush
  QTimer* deferred_flush_ = nullptr;
  bool applying_ = false;      // our own change of the document
  bool writing_back_ = false;  // our own set_lines on the pane
};

}  // namespace tvk
