#pragma once
// Ends the Qt event loop cleanly on SIGTERM and SIGINT: the signal handler
// only writes to a socket pair, and the event loop quits when it reads it.

class QCoreApplication;

namespace tvk::sim {

// Returns false when the socket pair cannot be created.
bool quit_on_termination_signals(QCoreApplication& app);

}  // namespace tvk::sim
