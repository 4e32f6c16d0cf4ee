/*
 * Pins down the timing pieces on simulated time. VirtualScheduler runs due tasks in time order as
 * advance moves the clock, including tasks scheduled from a task, and skips cancelled ones.
 * OneShotTimer fires once and stops. Re-arming it with the same interval keeps the running
 * countdown, while a new interval or a stop in between restarts it, and interval 0 stays running
 * without ever firing. RepeatingTimer ticks every interval until stopped, and the millisecond tick
 * count wraps modulo 2^32.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/operation_timer.h"
#include "protocol/scheduler.h"

namespace tvk {
namespace {

struct TimerFixture : ::testing::Test {
  VirtualScheduler clock;
  OneShotTimer timer{clock};
  int expiries = 0;
  // expiries counts how often the one-shot callback runs.
  void SetUp() override { timer.set_on_expiry([this] { ++expiries; }); }
};

TEST_F(TimerFixture, expires_once_after_its_interval_and_stops) {
  timer.arm(1000);
  clock.advance(999);
  EXPECT_EQ(expiries, 0);
  clock.advance(1);
  EXPECT_EQ(expiries, 1);
  EXPECT_FALSE(timer.running());
  clock.advance(5000);
  EXPECT_EQ(expiries, 1);
}

// The second arm comes at 600 ms with the same 1000, so the timer fires at 1000 in total and not
// at 1600.
TEST_F(TimerFixture, rearming_with_the_same_interval_keeps_the_countdown) {
  timer.arm(1000);
  clock.advance(600);
  timer.arm(1000);
  clock.advance(400);
  EXPECT_EQ(expiries, 1) << "the timeout counts from the first arming";
}

TEST_F(TimerFixture, rearming_with_another_interval_restarts) {
  timer.arm(1000);
  clock.advance(600);
  timer.arm(2000);
  clock.advance(1999);
  EXPECT_EQ(expiries, 0);
  clock.advance(1);
  EXPECT_EQ(expiries, 1);
}

TEST_F(TimerFixture, arming_a_stopped_timer_starts_a_fresh_countdown) {
  timer.arm(1000);
  clock.advance(600);
  timer.stop();
  timer.arm(1000);
  clock.advance(999);
  EXPECT_EQ(expiries, 0);
  clock.advance(1);
  EXPECT_EQ(expiries, 1);
}

TEST_F(TimerFixture, interval_zero_runs_but_never_fires) {
  timer.arm(0);
  EXPECT_TRUE(timer.running());
  clock.advance(1'000'000);
  EXPECT_EQ(expiries, 0);
  EXPECT_TRUE(timer.running());
  timer.stop();
  EXPECT_FALSE(timer.running());
}

// Over 1499 ms a 500 ms timer ticks at 500 and 1000, which makes 2. The second start must not add
// a parallel schedule.
TEST(RepeatingTimerTest, ticks_every_interval_until_stopped) {
  VirtualScheduler clock;
  RepeatingTimer timer(clock, 500);
  int ticks = 0;
  timer.set_on_tick([&] { ++ticks; });
  timer.start();
  timer.start();  // starting a running timer changes nothing
  clock.advance(1499);
  EXPECT_EQ(ticks, 2);
  timer.stop();
  clock.advance(5000);
  EXPECT_EQ(ticks, 2);
}

// Task 10 runs first and schedules a task due at 10 + 5 = 15, which still runs before 30 within
// the same advance. Task 20 never runs.
TEST(VirtualSchedulerTest, runs_tasks_in_due_order_and_honours_cancel) {
  VirtualScheduler clock;
  std::vector<int> order;
  clock.call_after(30, [&] { order.push_back(30); });
  auto cancelled = clock.call_after(20, [&] { order.push_back(20); });
  clock.call_after(10, [&] {
    order.push_back(10);
    clock.call_after(5, [&] { order.push_back(15); });  // scheduled from a task
  });
  clock.cancel(cancelled);
  clock.cancel(9999);  // unknown ids are ignored
  clock.advance(100);
  EXPECT_EQ(order, (std::vector<int>{10, 15, 30}));
}

// 0xFFFFFFF0 + 0x20 = 0x1_0000_0010, so the tick keeps only 0x10.
TEST(VirtualSchedulerTest, tick_counter_wraps_at_two_to_the_32) {
  VirtualScheduler clock(0xFFFFFFF0u);
  EXPECT_EQ(clock.tick_ms(), 0xFFFFFFF0u);
  clock.advance(0x20);
  EXPECT_EQ(clock.tick_ms(), 0x10u);
}

}  // namespace
}  // namespace tvk
