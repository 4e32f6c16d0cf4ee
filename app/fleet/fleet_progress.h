#pragma once
// Progress of a long batch as a terminal shows it: one line per started
// device, rewritten in place as its job moves on (state, pages written);
// and the same events as JSON lines for a program that reads them.

#include <cstdint>
#include <string>
#include <vector>

#include "app/fleet/service_job.h"

namespace tvk {

class FleetProgress {
 public:
  // A job changed its state / wrote a page. False when nothing visible
  // changed (a page within the same percent).
  bool state(const JobResult& job, JobState state);
  bool pages(const TTVKDevice& device, int position, int max);

  // The device lines, to be written after the ones written before: moves
  // the cursor up over those and writes every line again, cleared to its
  // end (VT100 sequences, which Windows 10 consoles take too).
  std::string redraw();
  // The lines without cursor movement, as they stand.
  std::vector<std::string> lines() const;

  // One JSON line per event: {"event":"state","mac":...,"ip":...,"state":"started"}
  // and {"event":"progress","mac":...,"page":123,"pages":512} (at most one
  // per percent).
  static std::string state_event(const JobResult& job, JobState state);
  static std::string pages_event(const TTVKDevice& device, int position, int max);

 private:
  struct Row {
    std::string mac_text;
    std::string ip_text;
    JobState state = JobState::Started;
    int position = 0;
    int max = 0;
    std::string message;  // the result, once there is one
  };
  Row& row(const TTVKDevice& device);
  static std::string text(const Row& row);

  std::vector<Row> rows_;
  std::size_t drawn_ = 0;  // lines written by the last redraw
};

}  // namespace tvk
