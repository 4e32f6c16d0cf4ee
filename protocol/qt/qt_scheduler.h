#pragma once
// The Scheduler on the Qt event loop of the UI thread: single-shot precise
// QTimers for call_after, and a 32-bit wrapping millisecond tick counter
// from a monotonic clock.

#include <QElapsedTimer>
#include <QObject>
#include <unordered_map>

#include "protocol/scheduler.h"

class QTimer;

namespace tvk {

class QtScheduler final : public QObject, public Scheduler {
 public:
  // start_tick is the counter's value now; it wraps at 2^32 like the
  // platform's tick counter.
  explicit QtScheduler(std::uint32_t start_tick = 0, QObject* parent = nullptr);
  // The system's millisecond tick counter: milliseconds since the machine
  // started, wrapping at 2^32, as the trace lines show it.
  static std::uint32_t system_tick();
  ~QtScheduler() override;

  std::uint32_t tick_ms() const override;
  TaskId call_after(std::uint32_t delay_ms, std::function<void()> task) override;
  // Safe for ids that already ran or were cancelled.
  void cancel(TaskId id) override;

  std::size_t pending_tasks() const { return pending_.size(); }

 private:
  struct PendingTask {
    QTimer* timer;
    std::function<void()> task;
  };
  void run(TaskId id);

  QElapsedTimer clock_;
  std::uint32_t start_tick_;
  TaskId next_id_ = 1;
  std::unordered_map<TaskId, PendingTask> pending_;
};

}  // namespace tvk
