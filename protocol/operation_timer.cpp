/*
 * Each timer holds at most one scheduler task id, 0 when there is none, and cancels that task
 * before scheduling another or on stop.
 */
#include "protocol/operation_timer.h"

namespace tvk {

void OneShotTimer::arm(std::uint32_t interval_ms) {
  if (running_ && interval_ms == interval_) return;  // countdown goes on
  interval_ = interval_ms;
  running_ = true;
  start_countdown();
}

void OneShotTimer::stop() {
  running_ = false;
  cancel_task();
}

void OneShotTimer::start_countdown() {
  cancel_task();
  if (interval_ == 0) return;  // running, but never fires
  task_ = scheduler_.call_after(interval_, [this] {
    // The state is cleared before on_expiry_ runs, so the handler may arm the timer again.
    task_ = 0;
    running_ = false;
    if (on_expiry_) on_expiry_();
  });
}

void OneShotTimer::cancel_task() {
  if (task_ != 0) scheduler_.cancel(task_);
  task_ = 0;
}

void RepeatingTimer::start() {
  if (task_ == 0) schedule();
}

void RepeatingTimer::stop() {
  if (task_ != 0) scheduler_.cancel(task_);
  task_ = 0;
}

void RepeatingTimer::schedule() {
  task_ = scheduler_.call_after(interval_, [this] {
    // Rescheduling before the tick lets on_tick_ call stop() and cancel the next run.
    schedule();
    if (on_tick_) on_tick_();
  });
}

}  // namespace tvk
