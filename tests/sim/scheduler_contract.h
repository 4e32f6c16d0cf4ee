#pragma once
// What every Scheduler on a real event loop must do: a typed test suite,
// instantiated for the Asio scheduler (also on Windows) and for the Qt one.
// A Kind says how to make a scheduler and run its loop:
//
//   struct Kind {
//     using Scheduler = ...;
//     std::unique_ptr<Scheduler> make(std::uint32_t start_tick);
//     void pump();    // runs the loop for a moment
//     void settle();  // runs what is ready, once, without waiting
//   };

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/scheduler.h"
#include "tests/sim/pump_until.h"

namespace tvk::test {

template <typename Kind>
class SchedulerContract : public ::testing::Test {
 protected:
  auto make(std::uint32_t start_tick = 0) { return kind.make(start_tick); }
  template <typename Condition>
  bool run_until(Condition condition) {
    return pump_until([this] { kind.pump(); }, condition);
  }
  Kind kind;
};

TYPED_TEST_SUITE_P(SchedulerContract);

TYPED_TEST_P(SchedulerContract, runs_tasks_later_from_the_event_loop_by_due_time) {
  auto scheduler = this->make();
  std::string order;
  scheduler->call_after(30, [&] { order += 'c'; });
  scheduler->call_after(0, [&] { order += 'a'; });
  scheduler->call_after(10, [&] { order += 'b'; });
  EXPECT_EQ(order, "");  // never inside call_after
  EXPECT_EQ(scheduler->pending_tasks(), 3u);
  ASSERT_TRUE(this->run_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(scheduler->pending_tasks(), 0u);
}

// The id of a cancelled or finished task must never cancel another task,
// also one that took over its timer.
TYPED_TEST_P(SchedulerContract, cancel_stops_its_own_task_only) {
  auto scheduler = this->make();
  bool cancelled_ran = false;
  bool successor_ran = false;
  const auto cancelled = scheduler->call_after(5, [&] { cancelled_ran = true; });
  scheduler->cancel(cancelled);
  const auto successor = scheduler->call_after(5, [&] { successor_ran = true; });
  scheduler->cancel(cancelled);  // already cancelled
  scheduler->cancel(987654);     // never existed
  ASSERT_TRUE(this->run_until([&] { return successor_ran; }));
  EXPECT_FALSE(cancelled_ran);
  bool third_ran = false;
  scheduler->call_after(0, [&] { third_ran = true; });
  scheduler->cancel(successor);  // already ran
  ASSERT_TRUE(this->run_until([&] { return third_ran; }));
  EXPECT_EQ(scheduler->pending_tasks(), 0u);
}

TYPED_TEST_P(SchedulerContract, tasks_may_schedule_and_cancel_tasks) {
  auto scheduler = this->make();
  std::vector<int> ran;
  Scheduler::TaskId doomed = 0;
  scheduler->call_after(0, [&] {
    ran.push_back(1);
    scheduler->call_after(0, [&] { ran.push_back(2); });
    scheduler->cancel(doomed);
  });
  doomed = scheduler->call_after(15, [&] { ran.push_back(99); });
  scheduler->call_after(30, [&] { ran.push_back(3); });
  ASSERT_TRUE(this->run_until([&] { return !ran.empty() && ran.back() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A task that fell due but has not run when the scheduler goes away never
// runs, and nothing touches the scheduler afterwards.
TYPED_TEST_P(SchedulerContract, pending_tasks_die_with_the_scheduler) {
  bool ran = false;
  {
    auto scheduler = this->make();
    scheduler->call_after(0, [&] { ran = true; });
    scheduler->call_after(1000, [&] { ran = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the first one is due
  }
  this->kind.settle();
  EXPECT_FALSE(ran);
}

TYPED_TEST_P(SchedulerContract, tick_counter_starts_where_asked_and_wraps_at_32_bits) {
  auto from_thousand = this->make(1000);
  EXPECT_GE(from_thousand->tick_ms(), 1000u);
  auto near_wrap = this->make(0xFFFFFFF0u);
  const std::uint32_t first = near_wrap->tick_ms();
  EXPECT_TRUE(first >= 0xFFFFFFF0u || first < 0x1000u) << first;
  EXPECT_TRUE(this->run_until([&] { return near_wrap->tick_ms() < 0x80000000u; }));
}

REGISTER_TYPED_TEST_SUITE_P(SchedulerContract, runs_tasks_later_from_the_event_loop_by_due_time,
                            cancel_stops_its_own_task_only, tasks_may_schedule_and_cancel_tasks,
                            pending_tasks_die_with_the_scheduler,
                            tick_counter_starts_where_asked_and_wraps_at_32_bits);

}  // namespace tvk::test
