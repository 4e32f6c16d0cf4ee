#pragma once
// Saving a device's EEPROM to a new file of its own, named after the device
// and the day, before a command that may destroy it (a firmware update, a
// reset to factory settings, an EEPROM format), and then going on. No file
// dialog is involved: the window asks one question first, the command line
// backs up by default, and both call this.

#include <functional>
#include <string>

#include "discovery/tvk_udp.h"
#include "operations/device_session.h"
#include "protocol/user_report.h"

namespace tvk {

// "eeprom-02-00-00-00-01-31-2026-12-12.epb": the MAC, then the date as
// year-month-day.
std::string dated_backup_name(const Mac& mac, const CalendarDate& date);

// A path in `folder` ("" for the current folder) under which nothing exists
// yet: the dated name, or the first free one of "-2", "-3", ... before
// ".epb". An earlier backup is never replaced.
std::string free_backup_path(const std::string& folder, const Mac& mac, const CalendarDate& date);

struct BackupOutcome {
  bool saved = false;
  std::string path;  // the file written; empty when nothing was saved
};

class EepromBackup {
 public:
  using Ended = std::function<void(const BackupOutcome& outcome)>;

  EepromBackup(DeviceSession& session, UserReport& report) : session_(session), report_(report) {}

  // Reads the EEPROM of the session's target. Once two reads agree (see
  // EepromTransfer), writes the image to free_backup_path(folder, mac,
  // date), chosen at that moment, logs "EEPROM backup written to " and the
  // path, and calls `ended` with it. A save that fails (the device's error,
  // a file that cannot be written, a timeout, reads that never agree, a
  // socket that cannot be opened) has told the user why and calls `ended`
  // with saved == false. The session reports the save's outcome as well,
  // with the file written.
  void start(const std::string& folder, const CalendarDate& date, Ended ended);

 private:
  DeviceSession& session_;
  UserReport& report_;
};

}  // namespace tvk
