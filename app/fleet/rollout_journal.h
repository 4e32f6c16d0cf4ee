#pragma once
// The journal of a rollout: one JSON line per device state change, written
// and flushed as it happens, so that a run that is killed at any moment
// leaves behind what every device had reached. A later run of the same
// command with the same journal skips the devices that already finished
// with success (a flashed device only once verified) and does the rest.
//
//   {"time":"2026-12-13T08:01:02Z","command":"flash fw.bin","mac":"02:00:00:00:01:11",
//    "ip":"10.0.0.7","state":"passed","message":"...","verified":true,"running":"v1.5",
//    "backup_file":"backups/eeprom-....epb"}

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/fleet/service_job.h"

namespace tvk {

// A device an earlier run finished with success.
struct JournalEntry {
  std::string mac_text;
  std::string ip_text;
  std::string message;
  std::optional<bool> verified;
  std::string running;
  std::string backup_file;
};

class RolloutJournal {
 public:
  // Reads what earlier runs of `command` wrote (a missing file is an empty
  // journal; lines of other commands and a line torn by a killed run are
  // passed over) and opens the file for appending. Returns the error text,
  // empty on success.
  std::string open(const std::string& path, const std::string& command);

  // The device finished with success in an earlier run.
  const JournalEntry* finished_earlier(const std::string& mac_text) const;
  // All of those, in the order they finished.
  const std::vector<JournalEntry>& finished() const { return finished_; }
  // The device's image was written in an earlier run, which stopped before
  // the verification said anything (the device may run it already).
  bool written_unverified(const std::string& mac_text) const;

  // One line, flushed at once. Does nothing before a successful open().
  void record(const JobResult& result, JobState state);

 private:
  std::string command_;
  std::vector<JournalEntry> finished_;
  std::vector<std::string> written_unverified_;
  std::ofstream out_;
};

}  // namespace tvk
