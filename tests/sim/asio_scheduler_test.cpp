// The scheduler contract on the Asio scheduler (Linux and Windows).

#include "protocol/asio/asio_scheduler.h"

#include "tests/sim/scheduler_contract.h"

namespace tvk::test {
namespace {

struct AsioSchedulerKind {
  using Scheduler = AsioScheduler;
  std::unique_ptr<Scheduler> make(std::uint32_t start_tick) {
    return std::make_unique<AsioScheduler>(loop, start_tick);
  }
  void pump() {
    loop.restart();
    loop.run_one_for(std::chrono::milliseconds(2));
  }
  void settle() {
    loop.restart();
    loop.poll();
  }
  asio::io_context loop;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Asio, SchedulerContract, AsioSchedulerKind);

}  // namespace tvk::test
