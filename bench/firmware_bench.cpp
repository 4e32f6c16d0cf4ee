// How long flashing the largest image the tool accepts takes (262,143
// bytes: 512 pages of 512 bytes) into tvk_devsim on loopback:
//   - a minimal reference client: the same prepare / page / acknowledgement
//     exchange on a plain blocking socket, nothing else;
//   - the real ConfTool on the Qt transport and scheduler, "Firmware
//     Update" from the command to the completion line, trace off and on.
// The runs alternate, so both see the same machine. Prints the median and
// the ratio to the reference. Then an endless-mode run with the trace on
// (bounded to a number of updates) reports the peak memory of this process.
//
//   bench_firmware [--runs N] [--endless N]
//
// Only loopback is used: tvk_devsim listens on 127.0.0.1 and its device on
// 127.0.1.1, the tool binds 127.0.0.1 and "broadcasts" to 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/conf_tool.h"
#include "bench/bench_support.h"
#include "protocol/qt/qt_scheduler.h"
#include "protocol/qt/qt_udp_transport.h"
#include "sim/virtual_network.h"
#include "tests/support/devsim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = tvk::bench::kLargestImageSize;
constexpr int kPageSize = 512;
constexpr int kPages = 512;
const std::uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kDeviceIp = "127.0.1.1";  // tvk_devsim's device 1

// ---- the reference client ----

class ReferenceClient {
 public:
  explicit ReferenceClient(quint16 device_port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    device_.sin_family = AF_INET;
    device_.sin_port = htons(device_port);
    ::inet_pton(AF_INET, kDeviceIp, &device_.sin_addr);
  }
  ~ReferenceClient() { ::close(fd_); }

  // Reads the file, prepares, writes every page; the milliseconds it took,
  // or a negative value when the device refused.
  double flash(const std::string& path) {
    QElapsedTimer clock;
    clock.start();
    std::ifstream in(path, std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int pages = static_cast<int>(file.size() / kPageSize) + 1;
    file.resize(static_cast<std::size_t>(pages) * kPageSize, 0);
    std::uint8_t image_xor = 0;
    for (std::size_t i = 0; i < kImageSize; ++i) image_xor ^= file[i];

    Bytes prepare = header(3);
    prepare.insert(prepare.end(), {static_cast<std::uint8_t>(pages >> 8), static_cast<std::uint8_t>(pages & 0xFF), image_xor});
    if (exchange(seal(prepare), 3, -1) != 0) return -1;
    for (int page = 0; page < pages; ++page) {
      Bytes request = header(4);
      request.push_back(static_cast<std::uint8_t>(page >> 8));
      request.push_back(static_cast<std::uint8_t>(page & 0xFF));
      const auto first = file.begin() + static_cast<std::ptrdiff_t>(page) * kPageSize;
      request.insert(request.end(), first, first + kPageSize);
      if (exchange(seal(request), 4, page) != 0) return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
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
      pollfd p{fd_, POLLIN, 0};
      while (::poll(&p, 1, 500) > 0) {
        std::array<std::uint8_t, 1400> reply{};
        const auto n = ::recv(fd_, reply.data(), reply.size(), 0);
        if (n < 12 || reply[4] != command) continue;
        if (command == 3) return reply[11];
        if (n >= 15 && (reply[11] << 8 | reply[12]) == page) return reply[13];
      }
    }
  }

  int fd_ = -1;
  sockaddr_in device_{};
};

// ---- the tool ----

// For comparison only, not the tool's transport: DatagramTransport on a
// plain non-blocking socket with a QSocketNotifier, one recv per datagram
// plus the one that finds none. QUdpSocket spends two MSG_PEEK calls and an
// event-loop wake-up on each datagram besides.
class PlainUdpTransport final : public tvk::DatagramTransport {
 public:
  explicit PlainUdpTransport(tvk::NetworkEndpoints endpoints) : endpoints_(std::move(endpoints)) {}
  ~PlainUdpTransport() override { close(); }

  bool open(const tvk::Destination& destination, std::string& error) override {
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(endpoints_.local_port);
    ::inet_pton(AF_INET, endpoints_.bind_address.c_str(), &local.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      error = std::strerror(errno);
      close();
      return false;
    }
    remote_ = address_of(destination);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    return true;
  }
  void close() override {
    // The handler may close the socket from inside the notifier's signal.
    if (notifier_) notifier_->setEnabled(false), notifier_->deleteLater();
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool is_open() const override { return fd_ >= 0; }
  void send(std::span<const std::uint8_t> datagram) override { send_to(remote_, datagram); }
  void send_to(const tvk::Destination& destination, std::span<const std::uint8_t> datagram) override {
    send_to(address_of(destination), datagram);
  }
  void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }

 private:
  sockaddr_in address_of(const tvk::Destination& destination) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(endpoints_.device_port);
    const std::string& address = destination.broadcast ? endpoints_.broadcast_address : destination.address;
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return to;
  }
  void send_to(const sockaddr_in& to, std::span<const std::uint8_t> datagram) {
    if (fd_ >= 0)
      ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  void drain() {
    std::array<std::uint8_t, tvk::kReceiveBufferSize + 1> buffer{};
    for (int fd = fd_; fd >= 0 && fd == fd_;) {
      const auto n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
      if (n < 0) break;
      if (handler_) {
        if (n > tvk::kReceiveBufferSize)
          handler_(nullptr, -1);
        else
          handler_(buffer.data(), static_cast<int>(n));
      }
    }
  }

  tvk::NetworkEndpoints endpoints_;
  int fd_ = -1;
  sockaddr_in remote_{};
  QSocketNotifier* notifier_ = nullptr;
  ReceiveHandler handler_;
};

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

class Tool {
 public:
  Tool(quint16 device_port, const std::string& path, bool plain_socket = false)
      : transport_(make_transport(tvk::NetworkEndpoints{"127.0.0.1", device_port, tvk::test::free_udp_port(), "127.0.0.1"},
                                  plain_socket)),
        scheduler_(tvk::QtScheduler::system_tick()),
        tool_(*transport_, scheduler_, dialogs_, tvk::ConfToolOptions{}) {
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

  // "Firmware Update" to its completion line; the milliseconds it took.
  double flash() {
    const auto& fw = tool_.session().firmware();
    tool_.log().clear();
    QElapsedTimer clock;
    clock.start();
    tool_.command(&tvk::ControlBoard::FirmwareUpdate1);
    wait([&] { return !fw.transfer_running(); }, 60000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return tool_.log().contains("Release Jumper and reboot the Device!") ? ms : -1;
  }

  // Runs the event loop until done() holds (checked on every change of the
  // board, so the end is seen when it happens) or the time is up.
  template <typename Done>
  void wait(Done done, int limit_ms) {
    if (done()) return;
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
  static std::unique_ptr<tvk::DatagramTransport> make_transport(tvk::NetworkEndpoints endpoints, bool plain) {
    if (plain) return std::make_unique<PlainUdpTransport>(std::move(endpoints));
    return std::make_unique<tvk::QtUdpTransport>(std::move(endpoints));
  }

  std::unique_ptr<tvk::DatagramTransport> transport_;
  tvk::QtScheduler scheduler_;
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
  QElapsedTimer elapsed;
  elapsed.start();
  tool.command(&tvk::ControlBoard::FirmwareUpdate1);
  while (fw.transfer_running()) clock.advance(100);
  const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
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

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int runs = 9;
  int endless_updates = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--endless") endless_updates = std::max(0, std::atoi(argv[i + 1]));
  }

  tvk::test::TempDir folder;
  const std::string path = folder.file("largest.bin");
  const Bytes image = tvk::bench::largest_firmware_image(false);
  tvk::test::write_file(path, std::string(image.begin(), image.end()));

  const quint16 port = tvk::test::free_udp_port();
  tvk::test::DevsimProcess devsim{QStringLiteral(TVK_DEVSIM_PATH)};
  // --quiet: no log line per request for this process to read meanwhile.
  if (!devsim.start({"--quiet", "--listen", "127.0.0.1", "--port", QString::number(port), "--device",
                     "version=4 product=49 mode=boot"})) {
    std::fprintf(stderr, "tvk_devsim did not start: %s\n", qPrintable(devsim.output()));
    return 1;
  }

  ReferenceClient reference(port);
  Tool tool(port, path);
  Tool plain(port, path, true);
  if (!tool.found_device() || !plain.found_device()) {
    std::fprintf(stderr, "the tool found no device\n");
    return 1;
  }

  std::vector<double> ref_ms, off_ms, on_ms, plain_ms, mem_off_ms, mem_on_ms;
  for (int r = 0; r < runs; ++r) {
    ref_ms.push_back(reference.flash(path));
    tool.set_trace(false);
    off_ms.push_back(tool.flash());
    tool.set_trace(true);
    on_ms.push_back(tool.flash());
    plain_ms.push_back(plain.flash());
    mem_off_ms.push_back(flash_in_memory(path, false));
    mem_on_ms.push_back(flash_in_memory(path, true));
  }
  tool.set_trace(false);
  if (std::min({*std::min_element(ref_ms.begin(), ref_ms.end()), *std::min_element(off_ms.begin(), off_ms.end()),
                *std::min_element(on_ms.begin(), on_ms.end())}) < 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  const double ref = tvk::bench::median(ref_ms), off = tvk::bench::median(off_ms), on = tvk::bench::median(on_ms);
  std::printf("Flashing %zu bytes (%d pages of %d) into tvk_devsim on loopback, median of %d runs:\n",
              kImageSize, kPages, kPageSize, runs);
  std::printf("  reference client (plain socket)   %8.1f ms  (%.1f us per page)\n", ref, ref * 1000 / kPages);
  std::printf("  ConfTool, trace off               %8.1f ms  %.2fx the reference (goal 1.2x)\n", off, off / ref);
  std::printf("  ConfTool, trace on                %8.1f ms  %.2fx the reference (goal 1.5x)\n", on, on / ref);
  const double plain_off = tvk::bench::median(plain_ms);
  std::printf("  ConfTool on a plain-socket transport (comparison only), trace off %8.1f ms  %.2fx\n", plain_off,
              plain_off / ref);
  const double mem_off = tvk::bench::median(mem_off_ms), mem_on = tvk::bench::median(mem_on_ms);
  std::printf("  in memory (no sockets, no second process; tool and simulated device):\n");
  std::printf("    trace off %6.1f ms (%.1f us per page), trace on %6.1f ms (%.1f us per page)\n", mem_off,
              mem_off * 1000 / kPages, mem_on, mem_on * 1000 / kPages);

  if (endless_updates > 0) {
    // Endless mode with the trace on: the log keeps its bounded history.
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
