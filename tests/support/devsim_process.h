#pragma once
// tvk_devsim as a separate process on loopback, for tests that talk to
// simulated devices over real UDP.

#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include "protocol/datagram_transport.h"

namespace tvk::test {

// Starting a sanitizer build takes a while; waits end as soon as it is up.
inline constexpr int kProcessWaitMs = 30000;

// A UDP port on 127.0.0.1 that was free a moment ago.
inline quint16 free_udp_port() {
  QUdpSocket probe;
  if (!probe.bind(QHostAddress::LocalHost, 0)) return 0;
  return probe.localPort();
}

// Where the tool talks to tvk_devsim on loopback: "broadcasts" to
// 127.0.0.1 at the simulator's port, from any free local port.
inline NetworkEndpoints loopback_endpoints(quint16 device_port) {
  NetworkEndpoints endpoints;
  endpoints.broadcast_address = "127.0.0.1";
  endpoints.device_port = device_port;
  endpoints.local_port = 0;
  endpoints.bind_address = "127.0.0.1";
  return endpoints;
}

class DevsimProcess {
 public:
  explicit DevsimProcess(QString program) : program_(std::move(program)) {}
  ~DevsimProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kProcessWaitMs);
  }
  DevsimProcess(const DevsimProcess&) = delete;
  DevsimProcess& operator=(const DevsimProcess&) = delete;

  // Starts the simulator and waits for its "ready" line.
  bool start(const QStringList& args) {
    process_.start(program_, args);
    if (!process_.waitForStarted(kProcessWaitMs)) return false;
    return QTest::qWaitFor([&] { return output().contains("ready: "); }, kProcessWaitMs);
  }

  QString output() {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_;
  }
  QProcess& process() { return process_; }

 private:
  QString program_;
  QProcess process_;
  QString output_;
};

}  // namespace tvk::test
