/*
 * Turns SIGTERM or SIGINT into a quit of the Qt event loop through a Unix socket pair: the handler
 * writes one byte to one end, and a QSocketNotifier on the other end reads it and calls
 * QCoreApplication::quit().
 */
#include "sim/server/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace tvk::sim {

namespace {

int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
  const char byte = 1;
  // write() may be called from a signal handler, unlike any Qt call; a failed write is ignored.
  [[maybe_unused]] const auto written = ::write(signal_pipe[0], &byte, 1);
}

}  // namespace

bool quit_on_termination_signals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return false;
  auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    // Disabled on the first signal, so a later signal only writes a byte that is never read.
    notifier->setEnabled(false);
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(signal_pipe[1], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace tvk::sim
