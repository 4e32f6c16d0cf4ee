#include "protocol/asio/asio_scheduler.h"

#include <gtest/gtest.h>

#include <thread>

#include <string>
#include <vector>

namespace tvk {
namespace {

class AsioSchedulerTest : public ::testing::Test {
 protected:
  template <typename Condition>
  bool run_until(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      loop.restart();
      loop.run_one_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  asio::io_context loop;
};

TEST_F(AsioSchedulerTest, runs_tasks_later_from_the_event_loop_by_due_time) {
  AsioScheduler scheduler(loop);
  std::string order;
  scheduler.call_after(30, [&] { order += 'c'; });
  scheduler.call_after(0, [&] { order += 'a'; });
  scheduler.call_after(10, [&] { order += 'b'; });
  EXPECT_EQ(order, "");  // never inside call_after
  EXPECT_EQ(scheduler.pending_tasks(), 3u);
  ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(scheduler.pending_tasks(), 0u);
}

// Timers are reused: the id of a cancelled or finished task must never
// cancel the task that took its timer over.
TEST_F(AsioSchedulerTest, cancel_stops_its_own_task_only) {
  AsioScheduler scheduler(loop);
  bool cancelled_ran = false;
  bool sentinel_ran = false;
  const auto cancelled = scheduler.call_after(5, [&] { cancelled_ran = true; });
  scheduler.cancel(cancelled);
  const auto successor = scheduler.call_after(5, [&] { sentinel_ran = true; });  // same timer
  scheduler.cancel(cancelled);  // already cancelled
  scheduler.cancel(987654);     // never existed
  ASSERT_TRUE(run_until([&] { return sentinel_ran; }));
  EXPECT_FALSE(cancelled_ran);
  scheduler.cancel(successor);  // already ran
  bool third_ran = false;
  scheduler.call_after(0, [&] { third_ran = true; });
  scheduler.cancel(successor);
  ASSERT_TRUE(run_until([&] { return third_ran; }));
  EXPECT_EQ(scheduler.pending_tasks(), 0u);
}

TEST_F(AsioSchedulerTest, tasks_may_schedule_and_cancel_tasks) {
  AsioScheduler scheduler(loop);
  std::vector<int> ran;
  Scheduler::TaskId doomed = 0;
  scheduler.call_after(0, [&] {
    ran.push_back(1);
    scheduler.call_after(0, [&] { ran.push_back(2); });
    scheduler.cancel(doomed);
  });
  doomed = scheduler.call_after(15, [&] { ran.push_back(99); });
  scheduler.call_after(30, [&] { ran.push_back(3); });
  ASSERT_TRUE(run_until([&] { return !ran.empty() && ran.back() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A task that fell due but has not run yet when the scheduler goes away
// never runs, and nothing touches the scheduler afterwards.
TEST_F(AsioSchedulerTest, pending_tasks_die_with_the_scheduler) {
  bool ran = false;
  {
    AsioScheduler scheduler(loop);
    scheduler.call_after(0, [&] { ran = true; });
    scheduler.call_after(1000, [&] { ran = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the first one is due
  }
  loop.restart();
  loop.poll();
  EXPECT_FALSE(ran);
}

TEST_F(AsioSchedulerTest, tick_counter_starts_where_asked_and_wraps_at_32_bits) {
  AsioScheduler from_thousand(loop, 1000);
  EXPECT_GE(from_thousand.tick_ms(), 1000u);
  AsioScheduler near_wrap(loop, 0xFFFFFFF0u);
  const std::uint32_t first = near_wrap.tick_ms();
  EXPECT_TRUE(first >= 0xFFFFFFF0u || first < 0x1000u) << first;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (near_wrap.tick_ms() >= 0x80000000u && std::chrono::steady_clock::now() < limit) {
  }
  EXPECT_LT(near_wrap.tick_ms(), 0x80000000u);
}

}  // namespace
}  // namespace tvk
