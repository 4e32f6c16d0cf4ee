#pragma once
// tvk_search with a command: list, config, flash, backup, restore, reset,
// format, brand, ping, io read / io write, over every chosen device at once.

#include <QCoreApplication>
#include <QStringList>

namespace tvk {

// The command words; argv[1] one of these selects the fleet mode.
bool is_fleet_command(const QString& word);
// The commands and exit codes, for --help of either mode.
QString fleet_help_text();
// Runs the command of `arguments` (the program name first) and returns the
// exit code.
int run_fleet_command(QCoreApplication& app, const QStringList& arguments);

}  // namespace tvk
