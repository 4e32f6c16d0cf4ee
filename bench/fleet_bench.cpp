// How long a batch takes: flashing the largest image the tool accepts
// (262,143 bytes: 512 pages of 512 bytes) into 20 devices of tvk_devsim at
// once over the one socket, against the same 20 devices one after the other
// and against one device alone. Each run is one FleetSession, as
// `tvk_search flash` runs it (without the EEPROM backup); the time is that
// of the jobs, from the first request after the search to the last
// completion. Prints the medians and the ratio of the batch to one device,
// how many devices each batch's search listed, and the peak memory of this
// process (the tool's side).
//
//   bench_fleet [--runs N] [--devices N] [--page-delay MS] [--loop qt|asio]
//               [--sequential yes|no]
//
// --devices goes up to 255 (the 255 addresses 127.0.1.x); the devices one
// after the other are left out by default above 20 (255 times one device).
// --loop chooses the tool's event loop and socket: Qt's (the default), as
// the window runs, or the Asio transport and scheduler, as `tvk_search`
// runs.
//
// --page-delay lets every simulated device take MS milliseconds to write a
// page before it answers, as a real flash does; without it the devices
// answer at once and loopback measures only the processing of both
// programs, which share the machine's cores.
//
// Only loopback is used: tvk_devsim listens on 127.0.0.1 and its devices on
// 127.0.1.x, the tool binds 127.0.0.1 and "broadcasts" to 127.0.0.1.

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fleet/fleet_session.h"
#include "bench/bench_support.h"
#include "protocol/asio/asio_scheduler.h"
#include "protocol/asio/asio_udp_transport.h"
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

// Processor time (user and system) of a process so far, in seconds: this
// one (the tool), or the simulator from /proc.
double cpu_seconds_of_self() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpu_seconds_of(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n == 14 || n == 15) ticks += std::atof(field.c_str());  // utime, stime
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double peak_memory_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

class Runner {
 public:
  Runner(bool asio_loop, quint16 device_port, std::string firmware)
      : asio_loop_(asio_loop),
        socket_(make_socket(asio_loop, tvk::test::loopback_endpoints(device_port))),
        scheduler_(make_scheduler(asio_loop)),
        mux_(*socket_),
        firmware_(std::move(firmware)) {}

  // How many of the chosen devices the last batch's search listed.
  std::size_t last_found() const { return last_found_; }

  // Flashes the devices in one batch; the seconds of the jobs (the longest
  // one, as they all start together), or a negative value when one failed.
  double flash(const std::vector<int>& devices) {
    tvk::FleetRequest request;
    request.operation = tvk::FleetOperation::Flash;
    request.file = firmware_;
    request.backup_first = false;
    // The transfer is measured: a verified device would run its firmware
    // and take no further update in the next round.
    request.verify = false;
    tvk::DeviceChoice choice;
    for (int n : devices) choice.macs.push_back(mac_of(n));
    tvk::FleetSession session(mux_, *scheduler_, request, choice, {});
    run(session);
    last_found_ = session.chosen().devices.size();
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
  static std::unique_ptr<tvk::DatagramTransport> make_socket(bool asio_loop, tvk::NetworkEndpoints endpoints) {
    if (asio_loop) return std::make_unique<tvk::AsioUdpTransport>(loop(), std::move(endpoints));
    return std::make_unique<tvk::QtUdpTransport>(std::move(endpoints));
  }
  static std::unique_ptr<tvk::Scheduler> make_scheduler(bool asio_loop) {
    if (asio_loop) return std::make_unique<tvk::AsioScheduler>(loop());
    return std::make_unique<tvk::QtScheduler>(tvk::QtScheduler::system_tick());
  }
  static asio::io_context& loop() {
    static asio::io_context context{1};
    return context;
  }

  void run(tvk::FleetSession& session) {
    constexpr int kLimitMs = 600000;
    if (asio_loop_) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
      session.start(300);
      while (!session.finished() && std::chrono::steady_clock::now() < limit) {
        loop().restart();
        loop().run_one_for(std::chrono::milliseconds(100));
      }
      return;
    }
    QEventLoop events;
    session.on_finished = [&] { events.quit(); };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &events, &QEventLoop::quit);
    guard.start(kLimitMs);
    session.start(300);
    if (!session.finished()) events.exec();
  }

  bool asio_loop_;
  std::unique_ptr<tvk::DatagramTransport> socket_;
  std::unique_ptr<tvk::Scheduler> scheduler_;
  tvk::DatagramMux mux_;
  std::string firmware_;
  std::size_t last_found_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int runs = 5;
  int count = 20;
  int page_delay_ms = 0;
  bool asio_loop = false;
  std::optional<bool> sequential_option;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--devices") count = std::clamp(std::atoi(argv[i + 1]), 1, 255);
    if (option == "--page-delay") page_delay_ms = std::clamp(std::atoi(argv[i + 1]), 0, 1000);
    if (option == "--loop") asio_loop = std::string(argv[i + 1]) == "asio";
    if (option == "--sequential") sequential_option = std::string(argv[i + 1]) == "yes";
  }
  const bool one_after_the_other = sequential_option.value_or(count <= 20);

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

  Runner runner(asio_loop, port, path);
  std::vector<int> all;
  for (int n = 1; n <= count; ++n) all.push_back(n);

  std::vector<double> one_s, batch_s, sequential_s;
  std::vector<std::size_t> found;
  std::vector<double> tool_cpu_s, sim_cpu_s;  // of each batch
  for (int r = 0; r < runs; ++r) {
    one_s.push_back(runner.flash({1 + r % count}));
    const double tool_cpu = cpu_seconds_of_self(), sim_cpu = cpu_seconds_of(devsim.process().processId());
    batch_s.push_back(runner.flash(all));
    found.push_back(runner.last_found());
    tool_cpu_s.push_back(cpu_seconds_of_self() - tool_cpu);
    sim_cpu_s.push_back(cpu_seconds_of(devsim.process().processId()) - sim_cpu);
    if (!one_after_the_other) continue;
    double sum = 0;
    for (int n : all) {
      const double s = runner.flash({n});
      if (s < 0) sum = -1e9;
      sum += s;
    }
    sequential_s.push_back(sum);
  }
  for (const auto* v : {&one_s, &batch_s, &sequential_s})
    if (!v->empty() && *std::min_element(v->begin(), v->end()) < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  const double one = tvk::bench::median(one_s), batch = tvk::bench::median(batch_s);
  const double sequential = tvk::bench::median(sequential_s);
  std::printf("Flashing %zu bytes (512 pages of 512) into tvk_devsim on loopback, %d ms per page in the "
              "device, the tool on the %s loop, median of %d alternating runs:\n",
              kImageSize, page_delay_ms, asio_loop ? "Asio" : "Qt", runs);
  std::printf("  one device                         %8.1f ms\n", one * 1000);
  if (one_after_the_other)
    std::printf("  %3d devices one after the other    %8.1f ms  %.2fx one device\n", count, sequential * 1000,
                sequential / one);
  std::printf("  %3d devices in one batch           %8.1f ms  %.2fx one device\n", count, batch * 1000, batch / one);
  std::string listed;
  for (std::size_t n : found) listed += " " + std::to_string(n) + "/" + std::to_string(count);
  std::printf("  the batch's search listed:%s\n", listed.c_str());
  std::printf("  peak memory of the tool's process (VmHWM) %.1f MiB\n", peak_memory_mib());
  // Every batch: the search, then 513 page exchanges per device.
  const double exchanges = 513.0 * count;
  std::printf("  processor time per page exchange in a batch: tool %.1f us, simulator %.1f us\n",
              tvk::bench::median(tool_cpu_s) * 1e6 / exchanges, tvk::bench::median(sim_cpu_s) * 1e6 / exchanges);
  return 0;
}
