#include "protocol/asio/asio_scheduler.h"

#include <asio/post.hpp>

namespace tvk {

AsioScheduler::AsioScheduler(asio::io_context& loop, std::uint32_t start_tick)
    : loop_(loop), start_(std::chrono::steady_clock::now()), start_tick_(start_tick) {}

AsioScheduler::~AsioScheduler() { *alive_ = false; }

std::uint32_t AsioScheduler::system_tick() {
  const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
}

std::uint32_t AsioScheduler::tick_ms() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  return static_cast<std::uint32_t>((start_tick_ + static_cast<std::uint64_t>(elapsed.count())) &
                                    0xFFFFFFFFu);
}

Scheduler::TaskId AsioScheduler::call_after(std::uint32_t delay_ms, std::function<void()> task) {
  std::size_t index = 0;
  if (free_slots_.empty()) {
    index = slots_.size();
    slots_.push_back(std::make_unique<Slot>(loop_));
  } else {
    index = free_slots_.back();
    free_slots_.pop_back();
  }
  Slot& slot = *slots_[index];
  // The slot's index rides in the low bits of the id: cancel() finds it
  // without a search.
  const TaskId id = (next_id_++ << kIndexBits) | index;
  slot.id = id;
  slot.task = std::move(task);
  ++pending_;
  if (delay_ms == 0) {
    // Due now: queued behind what the loop has ready, without a trip
    // through the system's timer (the next page of a firmware update).
    asio::post(loop_, [this, index, id, alive = alive_] {
      if (*alive) run(index, id);
    });
    return id;
  }
  slot.timer.expires_after(std::chrono::milliseconds(delay_ms));
  // A cancelled slot may be reused before its aborted wait comes back: the
  // handler runs only the task of its own id.
  slot.timer.async_wait([this, index, id, alive = alive_](const std::error_code& error) {
    if (error || !*alive) return;
    run(index, id);
  });
  return id;
}

void AsioScheduler::run(std::size_t index, TaskId id) {
  Slot& slot = *slots_[index];
  if (slot.id != id) return;  // cancelled after it fell due
  auto task = std::move(slot.task);
  release(index);
  task();  // may schedule or cancel further tasks
}

void AsioScheduler::release(std::size_t index) {
  Slot& slot = *slots_[index];
  slot.id = 0;
  slot.task = nullptr;
  --pending_;
  free_slots_.push_back(index);
}

void AsioScheduler::cancel(TaskId id) {
  const auto index = static_cast<std::size_t>(id & ((TaskId{1} << kIndexBits) - 1));
  if (id == 0 || index >= slots_.size() || slots_[index]->id != id) return;
  slots_[index]->timer.cancel();
  release(index);
}

}  // namespace tvk
