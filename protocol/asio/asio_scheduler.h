#pragma once
// The Scheduler on an Asio event loop, without Qt: call_after runs its task
// from the io_context's run(). A task due at once is queued on the loop; the
// others wait in a heap of due times behind one steady timer, armed for the
// earliest. The firmware update arms a retry timer for every page and
// cancels it when the acknowledgement comes: here neither touches the
// system's timer (a cancelled task stays in the heap until it falls due and
// is then skipped), so a page costs no timer system call, and the tasks'
// slots are reused, so it allocates nothing once the pool has grown.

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
  using Clock = std::chrono::steady_clock;
  static constexpr int kIndexBits = 24;  // the slot's index rides in the id's low bits
  struct Slot {
    TaskId id = 0;  // 0: free
    std::function<void()> task;
  };
  struct Due {
    Clock::time_point when;
    TaskId id;
    // std::push_heap keeps the largest on top: the earliest (then the
    // oldest id) must compare largest.
    bool operator<(const Due& other) const {
      return when != other.when ? when > other.when : id > other.id;
    }
  };
  bool live(TaskId id) const;
  void run(TaskId id);
  void release(std::size_t index);
  void drop_stale_top();
  void arm();
  void on_alarm();

  asio::io_context& loop_;
  Clock::time_point start_;
  std::uint32_t start_tick_;
  TaskId next_id_ = 1;
  std::size_t pending_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::size_t> free_slots_;
  std::vector<Due> heap_;  // may hold cancelled tasks, skipped when due
  asio::steady_timer alarm_;
  bool armed_ = false;
  Clock::time_point armed_for_{};
  // Set to false by the destructor: a handler that Asio still calls after
  // the scheduler is gone touches nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tvk
