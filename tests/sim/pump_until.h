#pragma once
// Waiting on a real event loop of either kind: runs the loop a moment at a
// time until a condition holds, giving up after a generous bound. No fixed
// sleeps.

#include <chrono>

namespace tvk::test {

template <typename Pump, typename Condition>
bool pump_until(Pump pump, Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    pump();
  }
  return true;
}

}  // namespace tvk::test
