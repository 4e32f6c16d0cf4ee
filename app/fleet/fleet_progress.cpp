/*
 * Keeps one row per device, keyed by MAC text and made on the device's first event, holding its
 * job state, page position and total, and final message. state() and pages() update a row and say
 * whether its line would look different; text() renders one row. redraw() returns terminal output
 * that rewrites every row in place, while lines() returns the same text without cursor control.
 * The two static event functions build JSON lines from their arguments alone and neither read nor
 * change any row.
 */
#include "app/fleet/fleet_progress.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tvk {

namespace {

// Integer division truncates, e.g. page 255 of 512 gives 25500 / 512 = 49. A max of 0 (no total
// known yet) gives 0 rather than dividing by zero.
int percent(int position, int max) { return max > 0 ? position * 100 / max : 0; }

}  // namespace

FleetProgress::Row& FleetProgress::row(const TTVKDevice& device) {
  // Rows are matched on MAC text only, and a row keeps the IP text it was created with.
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.mac_text == device.mac_text; });
  if (it != rows_.end()) return *it;
  // New rows are appended, so lines appear in the order devices first reported anything.
  rows_.push_back(Row{device.mac_text, device.ip_text});
  return rows_.back();
}

bool FleetProgress::state(const JobResult& job, JobState state) {
  Row& r = row(job.device);
  r.state = state;
  // Only a final state brings the job's message; earlier states leave the row's message as it was.
  if (state == JobState::Passed || state == JobState::Failed) r.message = job.message;
  // A retried update counts its pages from the start again; max is kept, so the line reads e.g.
  // "writing page 0/512 (0%)".
  if (state == JobState::Retrying) r.position = 0;
  // Every state change alters the line, so this always reports a change.
  return true;
}

bool FleetProgress::pages(const TTVKDevice& device, int position, int max) {
  Row& r = row(device);
  // Both positions are measured against the new max. With max 512, going from page 5 to 6 moves
  // from 0% to 1% (a change), but page 6 to 7 stays at 1% (no change). A different max always
  // counts as a change.
  const bool changed = r.max != max || percent(r.position, max) != percent(position, max);
  r.position = position;
  r.max = max;
  return changed;
}

std::string FleetProgress::text(const Row& r) {
  std::string line = r.mac_text + "  " + r.ip_text + "  ";
  switch (r.state) {
    case JobState::Started:
    case JobState::BackedUp:
    case JobState::Retrying:
      if (r.max > 0) {
        line += "writing page " + std::to_string(r.position) + "/" + std::to_string(r.max) + " (" +
                std::to_string(percent(r.position, r.max)) + "%)";
      } else {
        line += r.state == JobState::Started ? "started" : job_state_name(r.state);
      }
      break;
    case JobState::Written: line += "written"; break;
    case JobState::Verifying: line += "verifying"; break;
    case JobState::Passed: line += "pass  " + r.message; break;
    case JobState::Failed: line += "FAIL  " + r.message; break;
  }
  return line;
}

std::vector<std::string> FleetProgress::lines() const {
  std::vector<std::string> out;
  for (const Row& r : rows_) out.push_back(text(r));
  return out;
}

std::string FleetProgress::redraw() {
  std::string out;
  // ESC [ n A moves the cursor up n lines, over the lines the previous redraw wrote; the first
  // call moves nothing.
  if (drawn_ > 0) out += "\x1b[" + std::to_string(drawn_) + "A";
  // Carriage return plus ESC [2K clears the whole line first, so a shorter new text leaves no
  // remains of the old one.
  for (const Row& r : rows_) out += "\r\x1b[2K" + text(r) + "\n";
  // Rows are never removed, so the next redraw's move up covers every line written here.
  drawn_ = rows_.size();
  return out;
}

std::string FleetProgress::state_event(const JobResult& job, JobState state) {
  nlohmann::json event = {{"event", "state"},
                          {"mac", job.device.mac_text},
                          {"ip", job.device.ip_text},
                          {"state", job_state_name(state)}};
  if (state == JobState::Passed || state == JobState::Failed) event["message"] = job.message;
  // Indent -1 keeps the event on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8 in the strings, such as the tool's message, instead of throwing.
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string FleetProgress::pages_event(const TTVKDevice& device, int position, int max) {
  const nlohmann::json event = {
      {"event", "progress"}, {"mac", device.mac_text}, {"ip", device.ip_text}, {"page", position}, {"pages", max}};
  // A compact single line as well, using the default dump.
  return event.dump() + "\n";
}

}  // namespace tvk
