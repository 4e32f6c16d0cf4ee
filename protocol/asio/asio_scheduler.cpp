#include "protocol/asio/asio_scheduler.h"

#include <algorithm>
#include <asio/post.hpp>

namespace tvk {

AsioScheduler::AsioScheduler(asio::io_context& loop, std::uint32_t start_tick)
    : loop_(loop), start_(Clock::now()), start_tick_(start_tick), alarm_(loop) {}

AsioScheduler::~AsioScheduler() { *alive_ = false; }

std::uint32_t AsioScheduler::system_tick() {
  const auto since_start = Clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
}

std::uint32_t AsioScheduler::tick_ms() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
  return static_cast<std::uint32_t>((start_tick_ + static_cast<std::uint64_t>(elapsed.count())) &
                                    0xFFFFFFFFu);
}

Scheduler::TaskId AsioScheduler::call_after(std::uint32_t delay_ms, std::function<void()> task) {
  std::size_t index = 0;
  if (free_slots_.empty()) {
    index = slots_.size();
    slots_.emplace_back();
  } else {
    index = free_slots_.back();
    free_slots_.pop_back();
  }
  const TaskId id = (next_id_++ << kIndexBits) | index;
  slots_[index].id = id;
  slots_[index].task = std::move(task);
  ++pending_;
  if (delay_ms == 0) {
    // Due now: queued behind what the loop has ready (the next page of a
    // firmware update).
    asio::post(loop_, [this, id, alive = alive_] {
      if (*alive) run(id);
    });
    return id;
  }
  heap_.push_back({Clock::now() + std::chrono::milliseconds(delay_ms), id});
  std::push_heap(heap_.begin(), heap_.end());
  // Cancelled tasks make up most of the heap after a long transfer; it is
  // rebuilt without them now and then.
  if (heap_.size() > 2 * pending_ + 1024) {
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [this](const Due& d) { return !live(d.id); }),
                heap_.end());
    std::make_heap(heap_.begin(), heap_.end());
  }
  arm();
  return id;
}

bool AsioScheduler::live(TaskId id) const {
  const auto index = static_cast<std::size_t>(id & ((TaskId{1} << kIndexBits) - 1));
  return id != 0 && index < slots_.size() && slots_[index].id == id;
}

void AsioScheduler::run(TaskId id) {
  if (!live(id)) return;  // cancelled
  const auto index = static_cast<std::size_t>(id & ((TaskId{1} << kIndexBits) - 1));
  auto task = std::move(slots_[index].task);
  release(index);
  task();  // may schedule or cancel further tasks
}

void AsioScheduler::release(std::size_t index) {
  slots_[index].id = 0;
  slots_[index].task = nullptr;
  --pending_;
  free_slots_.push_back(index);
}

void AsioScheduler::cancel(TaskId id) {
  if (!live(id)) return;
  release(static_cast<std::size_t>(id & ((TaskId{1} << kIndexBits) - 1)));
}

void AsioScheduler::drop_stale_top() {
  while (!heap_.empty() && !live(heap_.front().id)) {
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.pop_back();
  }
}

// The alarm is moved only to an earlier time; a later task, or a cancelled
// one, leaves it alone.
void AsioScheduler::arm() {
  drop_stale_top();
  if (heap_.empty()) return;
  const Clock::time_point earliest = heap_.front().when;
  if (armed_ && armed_for_ <= earliest) return;
  armed_ = true;
  armed_for_ = earliest;
  alarm_.expires_at(earliest);
  alarm_.async_wait([this, alive = alive_](const std::error_code& error) {
    if (error || !*alive) return;  // moved (a new wait is pending), or gone
    armed_ = false;
    on_alarm();
  });
}

// Runs every task that has fallen due, in order of due time, then of
// creation; tasks they schedule that are already due run in this round too.
void AsioScheduler::on_alarm() {
  const auto alive = alive_;
  for (;;) {
    drop_stale_top();
    if (heap_.empty() || heap_.front().when > Clock::now()) break;
    const TaskId id = heap_.front().id;
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.pop_back();
    run(id);
    if (!*alive) return;  // a task destroyed the scheduler
  }
  arm();
}

}  // namespace tvk
