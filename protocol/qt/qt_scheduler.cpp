/*
 * Runs delayed tasks on the Qt event loop. Each call_after creates a single-shot QTimer child,
 * keyed by a new id in pending_. run() or cancel() removes that entry again, and tick_ms() adds
 * the elapsed monotonic time to the starting tick.
 */
#include "protocol/qt/qt_scheduler.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <limits>

namespace tvk {

QtScheduler::QtScheduler(std::uint32_t start_tick, QObject* parent)
    : QObject(parent), start_tick_(start_tick) {
  clock_.start();
}

QtScheduler::~QtScheduler() {
  // Timers still pending at destruction are deleted here, and their tasks never run.
  for (auto& [id, pending] : pending_) delete pending.timer;
}

std::uint32_t QtScheduler::system_tick() {
  // The monotonic clock counts from the machine's start.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(QDeadlineTimer::current().deadline()) &
                                    0xFFFFFFFFu);
}

std::uint32_t QtScheduler::tick_ms() const {
  const auto elapsed = static_cast<std::uint64_t>(clock_.elapsed());
  // The sum wraps at 2^32: a start tick of 4294967000 with 500 ms elapsed reads 204.
  return static_cast<std::uint32_t>((start_tick_ + elapsed) & 0xFFFFFFFFu);
}

Scheduler::TaskId QtScheduler::call_after(std::uint32_t delay_ms, std::function<void()> task) {
  const TaskId id = next_id_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  // QTimer takes an int interval; longer delays are not needed by anyone.
  const auto max_interval = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  // Delays longer than INT_MAX milliseconds are cut to INT_MAX.
  timer->setInterval(static_cast<int>(delay_ms < max_interval ? delay_ms : max_interval));
  connect(timer, &QTimer::timeout, this, [this, id] { run(id); });
  pending_.emplace(id, PendingTask{timer, std::move(task)});
  timer->start();
  return id;
}

void QtScheduler::run(TaskId id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  found->second.timer->deleteLater();  // we are inside its timeout signal
  auto task = std::move(found->second.task);
  // The entry is gone before the task runs, so cancelling this id from inside the task does
  // nothing.
  pending_.erase(found);
  task();  // may schedule or cancel further tasks
}

void QtScheduler::cancel(TaskId id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  found->second.timer->stop();
  found->second.timer->deleteLater();
  pending_.erase(found);
}

}  // namespace tvk
