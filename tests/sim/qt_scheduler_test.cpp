#include "protocol/qt/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "tests/sim/qt_wait.h"

namespace tvk {
namespace {

using test::wait_until;

TEST(QtScheduler, runs_tasks_later_from_the_event_loop_by_due_time) {
  QtScheduler scheduler;
  std::string order;
  scheduler.call_after(30, [&] { order += 'c'; });
  scheduler.call_after(0, [&] { order += 'a'; });
  scheduler.call_after(10, [&] { order += 'b'; });
  EXPECT_EQ(order, "");  // never inside call_after
  EXPECT_EQ(scheduler.pending_tasks(), 3u);
  ASSERT_TRUE(wait_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(scheduler.pending_tasks(), 0u);
}

TEST(QtScheduler, cancel_stops_a_pending_task_and_ignores_finished_ones) {
  QtScheduler scheduler;
  bool cancelled_ran = false;
  bool sentinel_ran = false;
  const auto cancelled = scheduler.call_after(5, [&] { cancelled_ran = true; });
  const auto sentinel = scheduler.call_after(20, [&] { sentinel_ran = true; });
  scheduler.cancel(cancelled);
  ASSERT_TRUE(wait_until([&] { return sentinel_ran; }));
  EXPECT_FALSE(cancelled_ran);
  scheduler.cancel(sentinel);   // already ran
  scheduler.cancel(cancelled);  // already cancelled
  scheduler.cancel(987654);     // never existed
  EXPECT_EQ(scheduler.pending_tasks(), 0u);
}

TEST(QtScheduler, tasks_may_schedule_and_cancel_tasks) {
  QtScheduler scheduler;
  std::vector<int> ran;
  Scheduler::TaskId doomed = 0;
  scheduler.call_after(0, [&] {
    ran.push_back(1);
    scheduler.call_after(0, [&] { ran.push_back(2); });
    scheduler.cancel(doomed);
  });
  doomed = scheduler.call_after(15, [&] { ran.push_back(99); });
  const auto last = scheduler.call_after(30, [&] { ran.push_back(3); });
  ASSERT_TRUE(wait_until([&] { return !ran.empty() && ran.back() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  scheduler.cancel(last);
}

TEST(QtScheduler, pending_tasks_die_with_the_scheduler) {
  bool ran = false;
  {
    QtScheduler scheduler;
    scheduler.call_after(0, [&] { ran = true; });
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ran);
}

TEST(QtScheduler, tick_counter_starts_where_asked_and_wraps_at_32_bits) {
  QtScheduler from_thousand(1000);
  EXPECT_GE(from_thousand.tick_ms(), 1000u);

  QtScheduler near_wrap(0xFFFFFFF0u);
  const std::uint32_t first = near_wrap.tick_ms();
  EXPECT_TRUE(first >= 0xFFFFFFF0u || first < 0x1000u) << first;
  EXPECT_TRUE(wait_until([&] { return near_wrap.tick_ms() < 0x80000000u; }));
}

}  // namespace
}  // namespace tvk
