// How long flashing the largest image the tool accepts takes (262,143
// bytes: 513 page requests of 512 bytes) into tvk_devsim on loopback, the
// device answering at once (--quiet: no log line per request):
//   - a reference client: the same prepare / page / acknowledgement
//     exchange, stop and wait, on a plain blocking socket, every request
//     built before the clock starts: as fast as a client can be;
//   - the real ConfTool, "Firmware Update", trace off and on (the capture
//     always runs), on the window's Qt transport and scheduler and on the
//     Asio ones of the programs without Qt.
// Times are taken where the datagrams meet the socket, from the first
// prepare request sent to the last page acknowledgement received (the
// reference's sendto/recv, the tool's transport through WireClockTransport),
// so that the tool's own start and finish (file reading, log lines) are
// told apart; the time from the command to the completion line is shown
// too. The runs alternate in one process, so all see the same machine.
// Prints medians, the ratio to the reference and the tool's microseconds per
// page; then the same with a device that takes 1 ms to write each page.
// Then an endless-mode run with the trace on (bounded to a number of
// updates) reports the peak memory of this process.
//
// Why the reference of earlier versions of this benchmark took ~47 ms where
// a plain stop-and-wait client takes ~4 ms: its clock ran over more than
// the exchange. It started before reading the 262 KB file one character at
// a time through istreambuf_iterator and built each request inside the
// loop (a vector grown by inserts, then copied to be sealed). In the tree
// the tests use (Debug, AddressSanitizer) that alone took 100-130 ms on
// this machine under a load of 8-10 (0.7-1.4 ms at -O2; the old benchmark
// built Release had a 12 ms reference under that load), and TVK_DEVSIM_PATH is that tree's
// sanitized tvk_devsim, whose Qt socket cost every exchange tens of
// microseconds more; the tool paid the same simulator, so the ratio (1.13x)
// measured the rig. Now every request is built before the clock starts, the
// clock runs from the first request sent to the last acknowledgement
// received, the simulator is the lean one, and the benchmark is meant for a
// Release tree.
//
//   bench_firmware [--runs N] [--slow-runs N] [--endless N]
//
// Only loopback is used: tvk_devsim listens on 127.0.0.1 and its device on
// 127.0.1.1, the tool binds 127.0.0.1 and "broadcasts" to 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "bench/bench_support.h"
#include "bench/wire_clock_transport.h"
#include "protocol/asio/asio_scheduler.h"
#include "protocol/asio/asio_udp_transport.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "sim/virtual_network.h"
#include "tests/support/devsim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageSize = tvk::bench::kLargestImageSize;
constexpr int kPageSize = 512;
constexpr int kPages = 512;
const std::uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kDeviceIp = "127.0.1.1";  // tvk_devsim's device 1

// ---- the reference client ----

// Stop and wait on a blocking socket: send a request, block in recv until
// its answer, resend after 500 ms of silence. Every request is built before
// the clock starts.
class ReferenceClient {
 public:
  ReferenceClient(quint16 device_port, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    timeval patience{0, 500000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    device_.sin_family = AF_INET;
    device_.sin_port = htons(device_port);
    ::inet_pton(AF_INET, kDeviceIp, &device_.sin_addr);

    std::ifstream in(path, std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int pages = static_cast<int>(file.size() / kPageSize) + 1;
    file.resize(static_cast<std::size_t>(pages) * kPageSize, 0);
    std::uint8_t image_xor = 0;
    for (std::size_t i = 0; i < kImageSize; ++i) image_xor ^= file[i];
    Bytes prepare = header(3);
    prepare.insert(prepare.end(), {static_cast<std::uint8_t>(pages >> 8), static_cast<std::uint8_t>(pages & 0xFF), image_xor});
    requests_.push_back(seal(prepare));
    for (int page = 0; page < pages; ++page) {
      Bytes request = header(4);
      request.push_back(static_cast<std::uint8_t>(page >> 8));
      request.push_back(static_cast<std::uint8_t>(page & 0xFF));
      const auto first = file.begin() + static_cast<std::ptrdiff_t>(page) * kPageSize;
      request.insert(request.end(), first, first + kPageSize);
      requests_.push_back(seal(request));
    }
  }
  ~ReferenceClient() { ::close(fd_); }

  // Milliseconds from the first request sent to the last acknowledgement
  // received, or a negative value when the device refused.
  double flash() {
    const auto start = Clock::now();
    if (exchange(requests_[0], 3, -1) != 0) return -1;
    for (std::size_t page = 1; page < requests_.size(); ++page)
      if (exchange(requests_[page], 4, static_cast<int>(page - 1)) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  static Bytes header(std::uint8_t command) {
    Bytes b = {'T', 'V', 'K', 4, command};
    b.insert(b.end(), std::begin(kMac), std::end(kMac));
    return b;
  }
  static Bytes seal(Bytes b) {
    std::uint8_t x = 0;
    for (std::uint8_t c : b) x ^= c;
    b.push_back(x);
    return b;
  }
  // Sends until the answer with this command (and page) comes; its status.
  int exchange(const Bytes& request, std::uint8_t command, int page) {
    for (;;) {
      ::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&device_), sizeof device_);
      for (;;) {
        const auto n = ::recv(fd_, reply_.data(), reply_.size(), 0);
        if (n < 0) break;  // 500 ms of silence: send again
        if (n < 12 || reply_[4] != command) continue;
        if (command == 3) return reply_[11];
        if (n >= 15 && (reply_[11] << 8 | reply_[12]) == page) return reply_[13];
      }
    }
  }

  int fd_ = -1;
  sockaddr_in device_{};
  std::vector<Bytes> requests_;
  std::array<std::uint8_t, 1400> reply_{};
};

// ---- the tool ----

class BenchDialogs final : public tvk::UserDialogs {
 public:
  std::string open_path;
  int sounds = 0;
  void message_box(tvk::BoxIcon, const std::string& caption, const std::string& text, tvk::BoxOwner) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  }
  void ask_yes_no(const std::string&, const std::string&, std::function<void(bool)> answer) override { answer(false); }
  void choose_save_file(const FileRequest&, std::function<void(std::optional<std::string>)> chosen) override {
    chosen(std::nullopt);
  }
  void choose_open_file(const FileRequest&, std::function<void(std::optional<std::string>)> chosen) override {
    chosen(open_path);
  }
  void shell_open(const std::string&) override {}
  void play_sound(Sound) override { ++sounds; }
};

// The ConfTool on one of the two event loops, its transport wrapped by the
// wire clock.
class Tool {
 public:
  enum class Loop { Qt, Asio };

  Tool(Loop kind, quint16 device_port, const std::string& path)
      : kind_(kind),
        transport_(make_transport(kind, tvk::NetworkEndpoints{"127.0.0.1", device_port, tvk::test::free_udp_port(), "127.0.0.1"})),
        scheduler_(make_scheduler(kind)),
        wire_(*transport_),
        tool_(wire_, *scheduler_, dialogs_, tvk::ConfToolOptions{}) {
    dialogs_.open_path = path;
    tool_.form_create();
    tool_.form_show();
    wait([&] { return !tool_.busy() && tool_.board().ListBox1.count() > 0; }, 10000);
  }

  bool found_device() { return tool_.devices().device_count > 0; }
  tvk::ConfTool& conf() { return tool_; }
  BenchDialogs& dialogs() { return dialogs_; }

  void set_trace(bool on) {
    if (tool_.board().Debug1.checked != on) tool_.command(&tvk::ControlBoard::Debug1);
  }

  struct Times {
    double wire_ms = -1;     // first prepare request to last acknowledgement
    double command_ms = -1;  // the command to its completion line
  };
  // "Firmware Update" to its completion line.
  Times flash() {
    const auto& fw = tool_.session().firmware();
    tool_.log().clear();
    wire_.restart();
    const auto start = Clock::now();
    tool_.command(&tvk::ControlBoard::FirmwareUpdate1);
    wait([&] { return !fw.transfer_running(); }, 60000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!tool_.log().contains("Release Jumper and reboot the Device!")) return {};
    return {wire_.wire_ms(), ms};
  }

  // Runs the event loop until done() holds or the time is up.
  template <typename Done>
  void wait(Done done, int limit_ms) {
    if (done()) return;
    if (kind_ == Loop::Asio) {
      const auto limit = Clock::now() + std::chrono::milliseconds(limit_ms);
      while (!done() && Clock::now() < limit) {
        loop_.restart();
        loop_.run_one_for(std::chrono::milliseconds(100));
      }
      return;
    }
    // Checked on every change of the board, so the end is seen when it happens.
    QEventLoop loop;
    tool_.board().on_change = [&] {
      if (done()) loop.quit();
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    guard.start(limit_ms);
    poll.start(100);
    loop.exec();
    tool_.board().on_change = nullptr;
  }

 private:
  std::unique_ptr<tvk::DatagramTransport> make_transport(Loop kind, tvk::NetworkEndpoints endpoints) {
    if (kind == Loop::Asio) return std::make_unique<tvk::AsioUdpTransport>(loop_, std::move(endpoints));
    return std::make_unique<tvk::QtUdpTransport>(std::move(endpoints));
  }
  std::unique_ptr<tvk::Scheduler> make_scheduler(Loop kind) {
    if (kind == Loop::Asio) return std::make_unique<tvk::AsioScheduler>(loop_);
    return std::make_unique<tvk::QtScheduler>(tvk::QtScheduler::system_tick());
  }

  Loop kind_;
  asio::io_context loop_{1};
  std::unique_ptr<tvk::DatagramTransport> transport_;
  std::unique_ptr<tvk::Scheduler> scheduler_;
  tvk::bench::WireClockTransport wire_;
  BenchDialogs dialogs_;
  tvk::ConfTool tool_;
};

// The same update through the whole tool on the in-memory network and the
// virtual clock: no sockets, no second process. What is left is the tool's
// own work per page (and the simulated device's).
double flash_in_memory(const std::string& path, bool trace) {
  tvk::VirtualScheduler clock;
  tvk::sim::VirtualNetwork network(clock);
  tvk::sim::DeviceProfile p;
  p.product_id = 49;
  p.bootloader_mode = true;
  network.add_device(tvk::sim::SimDevice(p));
  BenchDialogs dialogs;
  dialogs.open_path = path;
  tvk::ConfTool tool(network, clock, dialogs, tvk::ConfToolOptions{});
  tool.form_create();
  tool.form_show();
  clock.advance(1300);
  if (trace) tool.command(&tvk::ControlBoard::Debug1);
  const auto& fw = tool.session().firmware();
  const auto start = Clock::now();
  tool.command(&tvk::ControlBoard::FirmwareUpdate1);
  while (fw.transfer_running()) clock.advance(100);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return tool.log().contains("Release Jumper and reboot the Device!") ? ms : -1;
}

double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
  return -1;
}


// One tvk_devsim serving the boot-loader device, answering pages at once or
// page_delay_ms late.
std::unique_ptr<tvk::test::DevsimProcess> start_devsim(quint16 port, int page_delay_ms) {
  auto devsim = std::make_unique<tvk::test::DevsimProcess>(QStringLiteral(TVK_DEVSIM_PATH));
  QString device = "version=4 product=49 mode=boot";
  if (page_delay_ms > 0) device += QStringLiteral(" answer_delay=page:%1").arg(page_delay_ms);
  if (!devsim->start({"--quiet", "--listen", "127.0.0.1", "--port", QString::number(port), "--device", device})) {
    std::fprintf(stderr, "tvk_devsim did not start: %s\n", qPrintable(devsim->output()));
    return nullptr;
  }
  return devsim;
}

struct Series {
  const char* name;
  std::vector<double> wire, command;
};

// Alternating runs of the reference and of every tool variant; false when
// one failed.
bool measure(int runs, quint16 port, const std::string& path, std::vector<Series>& series, double& reference) {
  ReferenceClient client(port, path);
  Tool qt(Tool::Loop::Qt, port, path);
  Tool asio_tool(Tool::Loop::Asio, port, path);
  if (!qt.found_device() || !asio_tool.found_device()) {
    std::fprintf(stderr, "the tool found no device\n");
    return false;
  }
  series = {{"ConfTool, Qt loop (the window), trace off", {}, {}},
            {"ConfTool, Qt loop (the window), trace on ", {}, {}},
            {"ConfTool, Asio loop, trace off           ", {}, {}},
            {"ConfTool, Asio loop, trace on            ", {}, {}}};
  std::vector<double> reference_ms;
  for (int r = 0; r < runs; ++r) {
    reference_ms.push_back(client.flash());
    int i = 0;
    for (Tool* tool : {&qt, &asio_tool}) {
      for (bool trace : {false, true}) {
        tool->set_trace(trace);
        const Tool::Times t = tool->flash();
        series[i].wire.push_back(t.wire_ms);
        series[i].command.push_back(t.command_ms);
        ++i;
      }
      tool->set_trace(false);
    }
  }
  bool failed = *std::min_element(reference_ms.begin(), reference_ms.end()) < 0;
  for (const Series& s : series) failed = failed || *std::min_element(s.wire.begin(), s.wire.end()) < 0;
  if (failed) std::fprintf(stderr, "a run failed\n");
  reference = tvk::bench::median(reference_ms);
  return !failed;
}

void report(const char* title, int runs, double reference, const std::vector<Series>& series) {
  std::printf("%s, median of %d alternating runs, on the wire (first prepare to last acknowledgement):\n", title, runs);
  std::printf("  reference client (plain blocking socket)  %8.2f ms  (%.1f us per page)\n", reference,
              reference * 1000 / (kPages + 1));
  for (const Series& s : series) {
    const double wire = tvk::bench::median(s.wire);
    std::printf("  %s  %8.2f ms  %.2fx  %.1f us per page (%+.1f us of the tool's own)  [command to end line %.2f ms]\n",
                s.name, wire, wire / reference, wire * 1000 / (kPages + 1), (wire - reference) * 1000 / (kPages + 1),
                tvk::bench::median(s.command));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int runs = 15;
  int slow_runs = 3;
  int endless_updates = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--slow-runs") slow_runs = std::max(0, std::atoi(argv[i + 1]));
    if (option == "--endless") endless_updates = std::max(0, std::atoi(argv[i + 1]));
  }

  tvk::test::TempDir folder;
  const std::string path = folder.file("largest.bin");
  const Bytes image = tvk::bench::largest_firmware_image(false);
  tvk::test::write_file(path, std::string(image.begin(), image.end()));

  const quint16 port = tvk::test::free_udp_port();
  auto devsim = start_devsim(port, 0);
  if (!devsim) return 1;
  std::vector<Series> series;
  double reference = 0;
  if (!measure(runs, port, path, series, reference)) return 1;
  std::printf("Flashing %zu bytes (%d page requests of %d) into tvk_devsim on loopback\n", kImageSize, kPages + 1,
              kPageSize);
  report("Device answering at once", runs, reference, series);
  std::printf("  goals: 1.25x trace off, 1.5x trace on\n");

  std::vector<double> mem_off_ms, mem_on_ms;
  for (int r = 0; r < runs; ++r) {
    mem_off_ms.push_back(flash_in_memory(path, false));
    mem_on_ms.push_back(flash_in_memory(path, true));
  }
  const double mem_off = tvk::bench::median(mem_off_ms), mem_on = tvk::bench::median(mem_on_ms);
  std::printf("  in memory (no sockets, no second process; tool and simulated device):\n");
  std::printf("    trace off %6.1f ms (%.1f us per page), trace on %6.1f ms (%.1f us per page)\n", mem_off,
              mem_off * 1000 / kPages, mem_on, mem_on * 1000 / kPages);

  if (slow_runs > 0) {
    const quint16 slow_port = tvk::test::free_udp_port();
    auto slow = start_devsim(slow_port, 1);
    if (!slow) return 1;
    if (!measure(slow_runs, slow_port, path, series, reference)) return 1;
    report("Device taking 1 ms per page", slow_runs, reference, series);
  }

  if (endless_updates > 0) {
    // Endless mode with the trace on: the log keeps its bounded history.
    Tool tool(Tool::Loop::Qt, port, path);
    auto& conf = tool.conf();
    const double rss_before = status_mib("VmRSS");
    tool.set_trace(true);
    conf.log().clear();
    const int sounds = tool.dialogs().sounds;
    conf.check_changed(&tvk::ControlBoard::CheckBox_fw, true);
    QElapsedTimer clock;
    clock.start();
    conf.command(&tvk::ControlBoard::FirmwareUpdate1);
    tool.wait([&] { return tool.dialogs().sounds - sounds >= endless_updates; }, 600000);
    conf.check_changed(&tvk::ControlBoard::CheckBox_fw, false);
    tool.wait([&] { return !conf.session().transfer_running(); }, 60000);
    std::printf("Endless mode, trace on: %d updates in %.1f s; log %zu lines, %.1f MiB, %zu older lines dropped\n",
                tool.dialogs().sounds - sounds, static_cast<double>(clock.elapsed()) / 1000.0, conf.log().size(),
                static_cast<double>(conf.log().chars()) / (1024.0 * 1024.0), conf.log().dropped_lines());
    std::printf("  RSS before %.1f MiB, after %.1f MiB, peak (VmHWM) %.1f MiB\n", rss_before,
                status_mib("VmRSS"), status_mib("VmHWM"));
  }
  return 0;
}
