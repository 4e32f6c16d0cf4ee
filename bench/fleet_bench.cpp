// How long a batch takes: flashing the largest image the tool accepts
// (262,143 bytes: 512 pages of 512 bytes) into 20 devices of tvk_devsim at
// once over the one socket, against the same 20 devices one after the other
// and against one device alone. Each run is one FleetSession, as
// `tvk_search flash` runs it (without the EEPROM backup); the time is that
// of the jobs, from the first request after the search to the last
// completion. Prints the medians and the ratio of the batch to one device
// (goal: under 2x).
//
//   bench_fleet [--runs N] [--devices N] [--page-delay MS]
//
// --page-delay lets every simulated device take MS milliseconds to write a
// page before it answers, as a real flash does; without it the devices
// answer at once and loopback measures only the processing of both
// programs, which share the machine's cores.
//
// Only loopback is used: tvk_devsim listens on 127.0.0.1 and its devices on
// 127.0.1.x, the tool binds 127.0.0.1 and "broadcasts" to 127.0.0.1.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fleet/fleet_session.h"
#include "bench/bench_support.h"
#include "protocol/datagram_mux.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "tests/support/devsim_process.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kImageSize = tvk::bench::kLargestImageSize;

tvk::Mac mac_of(int n) { return {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(n)}; }

class Runner {
 public:
  Runner(quint16 device_port, std::string firmware)
      : socket_(tvk::test::loopback_endpoints(device_port)),
        scheduler_(tvk::QtScheduler::system_tick()),
        mux_(socket_),
        firmware_(std::move(firmware)) {}

  // Flashes the devices in one batch; the seconds of the jobs (the longest
  // one, as they all start together), or a negative value when one failed.
  double flash(const std::vector<int>& devices) {
    tvk::FleetRequest request;
    request.operation = tvk::FleetOperation::Flash;
    request.file = firmware_;
    request.backup_first = false;
    tvk::DeviceChoice choice;
    for (int n : devices) choice.macs.push_back(mac_of(n));
    tvk::FleetSession session(mux_, scheduler_, request, choice);
    QEventLoop loop;
    session.on_finished = [&] { loop.quit(); };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(600000);
    session.start(300);
    loop.exec();
    double longest = 0;
    const auto results = session.results();
    if (!session.finished() || results.size() != devices.size()) return -1;
    for (const auto& r : results) {
      if (!r.passed) {
        std::fprintf(stderr, "%s: %s\n", r.device.mac_text.c_str(), r.message.c_str());
        return -1;
      }
      longest = std::max(longest, r.seconds);
    }
    return longest;
  }

 private:
  tvk::QtUdpTransport socket_;
  tvk::QtScheduler scheduler_;
  tvk::DatagramMux mux_;
  std::string firmware_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int runs = 5;
  int count = 20;
  int page_delay_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--devices") count = std::clamp(std::atoi(argv[i + 1]), 1, 200);
    if (option == "--page-delay") page_delay_ms = std::clamp(std::atoi(argv[i + 1]), 0, 1000);
  }

  tvk::test::TempDir folder;
  const std::string path = folder.file("largest.bin");
  const Bytes image = tvk::bench::largest_firmware_image(true);
  tvk::test::write_file(path, std::string(image.begin(), image.end()));

  const quint16 port = tvk::test::free_udp_port();
  QStringList args{"--quiet", "--listen", "127.0.0.1", "--port", QString::number(port)};
  const QString device = QStringLiteral("version=4 product=49 mode=boot") +
                         (page_delay_ms > 0 ? QStringLiteral(" answer_delay=page:%1").arg(page_delay_ms) : QString());
  for (int n = 1; n <= count; ++n) args << "--device" << device;
  tvk::test::DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  if (!devsim.start(args)) {
    std::fprintf(stderr, "tvk_devsim did not start: %s\n", qPrintable(devsim.output()));
    return 1;
  }

  Runner runner(port, path);
  std::vector<int> all;
  for (int n = 1; n <= count; ++n) all.push_back(n);

  std::vector<double> one_s, batch_s, sequential_s;
  for (int r = 0; r < runs; ++r) {
    one_s.push_back(runner.flash({1 + r % count}));
    batch_s.push_back(runner.flash(all));
    double sum = 0;
    for (int n : all) {
      const double s = runner.flash({n});
      if (s < 0) sum = -1e9;
      sum += s;
    }
    sequential_s.push_back(sum);
  }
  for (const auto* v : {&one_s, &batch_s, &sequential_s})
    if (*std::min_element(v->begin(), v->end()) < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  const double one = tvk::bench::median(one_s), batch = tvk::bench::median(batch_s), sequential = tvk::bench::median(sequential_s);
  std::printf("Flashing %zu bytes (512 pages of 512) into tvk_devsim on loopback, %d ms per page in the "
              "device, median of %d runs:\n",
              kImageSize, page_delay_ms, runs);
  std::printf("  one device                         %8.1f ms\n", one * 1000);
  std::printf("  %2d devices one after the other     %8.1f ms  %.2fx one device\n", count, sequential * 1000,
              sequential / one);
  std::printf("  %2d devices in one batch            %8.1f ms  %.2fx one device (goal under 2x)\n", count,
              batch * 1000, batch / one);
  return 0;
}
