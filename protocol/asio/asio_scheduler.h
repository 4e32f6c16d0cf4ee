#pragma once
// The Scheduler on an Asio event loop, without Qt: call_after runs its task
// from the io_context's run() on a steady timer, or, when it is due at once,
// queued on the loop without a timer. Timers are kept and reused,
// so a retry timer armed and cancelled for every page of a firmware update
// allocates nothing once the pool has grown to what is pending at once.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "protocol/scheduler.h"

namespace tvk {

class AsioScheduler final : public Scheduler {
 public:
  // start_tick is the counter's value now; it wraps at 2^32.
  explicit AsioScheduler(asio::io_context& loop, std::uint32_t start_tick = system_tick());
  ~AsioScheduler() override;
  AsioScheduler(const AsioScheduler&) = delete;
  AsioScheduler& operator=(const AsioScheduler&) = delete;

  // Milliseconds of the monotonic clock (since the machine started on
  // Linux and Windows), wrapping at 2^32.
  static std::uint32_t system_tick();

  std::uint32_t tick_ms() const override;
  TaskId call_after(std::uint32_t delay_ms, std::function<void()> task) override;
  // Safe for ids that already ran or were cancelled.
  void cancel(TaskId id) override;

  std::size_t pending_tasks() const { return pending_; }
  asio::io_context& loop() { return loop_; }

 private:
  struct Slot {
    explicit Slot(asio::io_context& loop) : timer(loop) {}
    asio::steady_timer timer;
    TaskId id = 0;  // 0: free
    std::function<void()> task;
  };
  static constexpr int kIndexBits = 24;
  void run(std::size_t index, TaskId id);
  void release(std::size_t index);

  asio::io_context& loop_;
  std::chrono::steady_clock::time_point start_;
  std::uint32_t start_tick_;
  TaskId next_id_ = 1;
  std::size_t pending_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::size_t> free_slots_;
  // Set to false by the destructor: a timer's handler that Asio still calls
  // (with operation_aborted) after the scheduler is gone touches nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tvk
