#pragma once
// Timers with the semantics the engine relies on.
//
// OneShotTimer (Timer1): enabling a stopped timer or giving a running one a
// new interval starts a fresh countdown; arming a running timer with the
// interval it already has keeps the countdown going. An interval of 0 marks
// the timer running but it never fires. Every expiry stops it first.
//
// RepeatingTimer (Timer2): fires every interval while enabled.

#include <cstdint>
#include <functional>

#include "protocol/scheduler.h"

namespace tvk {

class OneShotTimer {
 public:
  explicit OneShotTimer(Scheduler& scheduler) : scheduler_(scheduler) {}
  ~OneShotTimer() { cancel_task(); }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void set_on_expiry(std::function<void()> f) { on_expiry_ = std::move(f); }

  // The arming rule: set the interval, then enable.
  void arm(std::uint32_t interval_ms);
  void stop();

  bool running() const { return running_; }
  std::uint32_t interval() const { return interval_; }

 private:
  void start_countdown();
  void cancel_task();

  Scheduler& scheduler_;
  std::function<void()> on_expiry_;
  std::uint32_t interval_ = 0;
  bool running_ = false;
  Scheduler::TaskId task_ = 0;
};

class RepeatingTimer {
 public:
  RepeatingTimer(Scheduler& scheduler, std::uint32_t interval_ms)
      : scheduler_(scheduler), interval_(interval_ms) {}
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void set_on_tick(std::function<void()> f) { on_tick_ = std::move(f); }
  void start();
  void stop();
  bool running() const { return task_ != 0; }

 private:
  void schedule();
  Scheduler& scheduler_;
  std::uint32_t interval_;
  std::function<void()> on_tick_;
  Scheduler::TaskId task_ = 0;
};

}  // namespace tvk
