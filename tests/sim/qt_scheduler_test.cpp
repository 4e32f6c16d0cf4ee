// The scheduler contract on the Qt scheduler, which the window uses.

#include "protocol/qt/qt_scheduler.h"

#include <QCoreApplication>
#include <QTest>

#include "tests/sim/scheduler_contract.h"

namespace tvk::test {
namespace {

struct QtSchedulerKind {
  using Scheduler = QtScheduler;
  std::unique_ptr<Scheduler> make(std::uint32_t start_tick) { return std::make_unique<QtScheduler>(start_tick); }
  void pump() { QTest::qWait(1); }
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, SchedulerContract, QtSchedulerKind);

}  // namespace tvk::test
