#pragma once
// Waiting on real sockets and timers: process events until a condition
// holds, giving up after a generous bound. No fixed sleeps.

#include <QTest>

namespace tvk::test {

inline constexpr int kGenerousWaitMs = 5000;

template <typename Condition>
bool wait_until(Condition condition, int timeout_ms = kGenerousWaitMs) {
  return QTest::qWaitFor(condition, timeout_ms);
}

}  // namespace tvk::test
