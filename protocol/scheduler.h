#pragma once
// Time as the logic sees it: a 32-bit wrapping millisecond tick counter and
// callbacks run later on the same thread. The Qt implementation uses the
// event loop; tests use VirtualScheduler and advance time by hand.

#include <cstdint>
#include <functional>
#include <map>

namespace tvk {

class Scheduler {
 public:
  using TaskId = std::uint64_t;
  virtual ~Scheduler() = default;
  // The millisecond tick counter, wrapping at 2^32.
  virtual std::uint32_t tick_ms() const = 0;
  // Runs task once, delay_ms from now, from the event loop (never inside
  // this call). Returns an id for cancel().
  virtual TaskId call_after(std::uint32_t delay_ms, std::function<void()> task) = 0;
  virtual void cancel(TaskId id) = 0;
};

// Deterministic scheduler for tests and the fuzzer: time moves only when
// advance() is called; due tasks run in order of due time, then of creation.
class VirtualScheduler final : public Scheduler {
 public:
  explicit VirtualScheduler(std::uint32_t start_tick = 0) : tick_base_(start_tick) {}

  std::uint32_t tick_ms() const override {
    return static_cast<std::uint32_t>(tick_base_ + now_);
  }
  TaskId call_after(std::uint32_t delay_ms, std::function<void()> task) override;
  void cancel(TaskId id) override;

  // Moves time forward by ms, running every task that falls due on the way
  // (tasks scheduled by tasks included).
  void advance(std::uint64_t ms);
  // Runs everything due now, without moving time.
  void run_due() { advance(0); }
  std::uint64_t now() const { return now_; }
  std::size_t pending_tasks() const { return tasks_.size(); }

 private:
  struct Key {
    std::uint64_t due;
    TaskId id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };
  std::uint64_t tick_base_;
  std::uint64_t now_ = 0;
  TaskId next_id_ = 1;
  std::map<Key, std::function<void()>> tasks_;
  std::map<TaskId, std::uint64_t> due_of_;
};

}  // namespace tvk
