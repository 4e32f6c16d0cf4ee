/*
 * Keeps the rollout journal as JSON lines. open() replays every line of the file for one command,
 * keeping per MAC only what the last line said: a device lands in the finished list only if its
 * last line said passed, and in the unverified list only if it said written or verifying. It then
 * opens the file for appending. record() adds one flushed line per state change, with the verdict
 * fields only on passed or failed. The lookups read the lists open() built, so they find nothing
 * before it.
 */
#include "app/fleet/rollout_journal.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/user_files.h"
#include "platform/utf8_path.h"

namespace tvk {

namespace {

using nlohmann::json;

// Current UTC time as ISO 8601 text with a trailing Z, 20 characters, well inside the 32-byte
// buffer; gmtime_s and gmtime_r are each platform's reentrant form of gmtime.
std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Gives an empty string when the key is missing or not a string, so a line of unexpected shape
// reads as empty fields instead of throwing.
std::string text_of(const json& line, const char* key) {
  const auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string RolloutJournal::open(const std::string& path, const std::string& command) {
  command_ = command;
  // Cleared first so a second open() with another command does not mix the devices of both
  // commands.
  finished_.clear();
  written_unverified_.clear();
  const platform::UserFile file = platform::read_whole_file(path);
  // A missing file is not an error here: no lines are read, and the append open below creates the
  // file.
  if (!file.error.empty() && file.state != platform::FileState::missing) return file.error;
  const std::string text(file.bytes.begin(), file.bytes.end());
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    // With exceptions off, a torn or non-JSON line parses to a discarded value, which is_object()
    // rejects, so the line is skipped rather than thrown on.
    const json line = json::parse(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                  text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    // Steps past the newline; on a last line without one, end is text.size(), so begin passes the
    // size and the loop ends.
    begin = end + 1;
    if (!line.is_object() || text_of(line, "command") != command) continue;
    const std::string mac = text_of(line, "mac");
    const std::string state = text_of(line, "state");
    // A later line of the same device replaces what an earlier one said.
    std::erase_if(finished_, [&](const JournalEntry& e) { return e.mac_text == mac; });
    // Example: written then passed for one MAC leaves it only in finished_; a later written line
    // for it removes it from finished_ and puts it in written_unverified_.
    std::erase(written_unverified_, mac);
    if (state == job_state_name(JobState::Written) || state == job_state_name(JobState::Verifying))
      written_unverified_.push_back(mac);
    if (state != job_state_name(JobState::Passed)) continue;
    JournalEntry entry{mac, text_of(line, "ip"), text_of(line, "message"), {}, text_of(line, "running"),
                       text_of(line, "backup_file")};
    // verified stays empty unless the value is a boolean; record() writes null for an update not
    // verified, which therefore reads back as no value.
    if (const auto v = line.find("verified"); v != line.end() && v->is_boolean()) entry.verified = v->get<bool>();
    finished_.push_back(std::move(entry));
  }
  out_.open(platform::path_from_utf8(path), std::ios::binary | std::ios::app);
  if (!out_) return "cannot write the journal " + path;
  // A run killed in the middle of a line left it without its end: the next
  // line starts on a line of its own.
  if (!text.empty() && text.back() != '\n') out_ << '\n' << std::flush;
  return {};
}

bool RolloutJournal::written_unverified(const std::string& mac_text) const {
  return std::find(written_unverified_.begin(), written_unverified_.end(), mac_text) != written_unverified_.end();
}

const JournalEntry* RolloutJournal::finished_earlier(const std::string& mac_text) const {
  const auto it = std::find_if(finished_.begin(), finished_.end(),
                               [&](const JournalEntry& e) { return e.mac_text == mac_text; });
  return it == finished_.end() ? nullptr : &*it;
}

void RolloutJournal::record(const JobResult& result, JobState state) {
  // out_ is opened only in open(), so nothing is written before a successful call.
  if (!out_.is_open()) return;
  json line = {{"time", utc_now()},
               {"command", command_},
               {"mac", result.device.mac_text},
               {"ip", result.device.ip_text},
               {"state", job_state_name(state)}};
  if (state == JobState::Passed || state == JobState::Failed) {
    line["message"] = result.message;
    // null marks an update not verified, kept apart from false, a verification that failed.
    line["verified"] = result.verified ? json(*result.verified) : json(nullptr);
    if (!result.running.empty()) line["running"] = result.running;
  }
  if (!result.backup_file.empty()) line["backup_file"] = result.backup_file;
  // The replace handler writes invalid UTF-8 in a message as replacement characters instead of
  // throwing; the flush after each line means a killed run loses at most the line being written.
  out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace tvk
