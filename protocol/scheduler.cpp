/*
 * Keeps tasks in a map ordered by due time, then id, plus an id-to-due index that lets cancel()
 * rebuild a task's key.
 */
#include "protocol/scheduler.h"

namespace tvk {

Scheduler::TaskId VirtualScheduler::call_after(std::uint32_t delay_ms, std::function<void()> task) {
  const TaskId id = next_id_++;
  const std::uint64_t due = now_ + delay_ms;
  tasks_.emplace(Key{due, id}, std::move(task));
  due_of_.emplace(id, due);
  return id;
}

void VirtualScheduler::cancel(TaskId id) {
  auto it = due_of_.find(id);
  if (it == due_of_.end()) return;
  tasks_.erase(Key{it->second, id});
  due_of_.erase(it);
}

void VirtualScheduler::advance(std::uint64_t ms) {
  const std::uint64_t target = now_ + ms;
  while (!tasks_.empty() && tasks_.begin()->first.due <= target) {
    // The task is removed before it runs, so cancelling itself is harmless. now_ takes its due
    // time, so tasks it schedules count from then; the loop picks them up if due by target.
    auto node = tasks_.extract(tasks_.begin());
    due_of_.erase(node.key().id);
    now_ = node.key().due;
    node.mapped()();
  }
  now_ = target;
}

}  // namespace tvk
