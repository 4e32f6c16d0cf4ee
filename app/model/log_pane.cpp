/*
 * Keeps the pane's lines together with a running byte count, chars_, that every mutator updates.
 * Each change is reported to the optional observer callbacks before trim() runs, so a view sees
 * the growth and then the drop as two separate events. trim() replaces the oldest lines with one
 * note line, and note_first_ records whether lines_[0] is that note, so later drops rewrite it
 * instead of adding another.
 */
#include "app/model/log_pane.h"

#include <algorithm>
#include <iterator>

namespace tvk {

namespace {

template <typename It>
std::size_t total_chars(It first, It last) {
  std::size_t n = 0;
  for (; first != last; ++first) n += first->size();
  return n;
}

}  // namespace

LogPane::LogPane(std::size_t max_chars, std::size_t max_lines)
    : max_chars_(std::max<std::size_t>(max_chars, 1)), max_lines_(std::max<std::size_t>(max_lines, 1)) {}

void LogPane::append(const std::string& text) {
  const std::size_t first = lines_.size();
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    // Splits at each '\n' and strips one trailing '\r', so "a\r\nb" gives two lines; an empty text
    // still adds one empty line.
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    chars_ += line.size();
    lines_.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
    // So "a\n" gives one line, while "a\n\n" gives "a" and an empty line.
    if (start == text.size()) break;  // a trailing line break ends the last line
  }
  if (observer.appended) observer.appended(first);
  trim();
}

void LogPane::clear() {
  lines_.clear();
  chars_ = 0;
  dropped_ = 0;
  note_first_ = false;
  if (observer.cleared) observer.cleared();
}

void LogPane::delete_last_line() {
  if (lines_.empty()) return;
  chars_ -= lines_.back().size();
  lines_.pop_back();
  // Once the pane is empty no note remains, so the flag is reset; the dropped count is kept.
  if (lines_.empty()) note_first_ = false;
  if (observer.last_removed) observer.last_removed();
}

void LogPane::set_lines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  chars_ = total_chars(lines_.begin(), lines_.end());
  dropped_ = 0;
  note_first_ = false;
  if (observer.replaced) observer.replaced();
  trim();
}

void LogPane::replace_lines(std::size_t first, std::size_t count, std::vector<std::string> lines) {
  first = std::min(first, lines_.size());
  // A first index past the end appends, and count is cut at the last line; a call that removes and
  // inserts nothing returns without notifying.
  count = std::min(count, lines_.size() - first);
  if (count == 0 && lines.empty()) return;
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first);
  chars_ -= total_chars(at, at + static_cast<std::ptrdiff_t>(count));
  chars_ += total_chars(lines.begin(), lines.end());
  const std::size_t inserted = lines.size();
  const std::size_t common = std::min(count, inserted);
  // The overlapping part is assigned in place, then the surplus old lines are erased or the
  // surplus new ones inserted at the same position.
  std::move(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(common), at);
  if (count > common)
    lines_.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(count));
  else
    lines_.insert(at + static_cast<std::ptrdiff_t>(common),
                  std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(common)),
                  std::make_move_iterator(lines.end()));
  if (first == 0) note_first_ = false;  // the note was edited, or lines now stand before it
  if (observer.range_replaced) observer.range_replaced(first, count, inserted);
  trim();
}

bool LogPane::contains(const std::string& line) const {
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

std::string LogPane::dropped_note(std::size_t dropped) const {
  std::string limit = std::to_string(max_lines_) + " lines, ";
  // Example: the default 16 << 20 is a whole number of MiB and reads "16 MiB"; a limit of 1000
  // reads "1000 characters".
  if (max_chars_ % (std::size_t{1} << 20) == 0)
    limit += std::to_string(max_chars_ >> 20) + " MiB";
  else
    limit += std::to_string(max_chars_) + " characters";
  return "--- " + std::to_string(dropped) + " older lines dropped (the log keeps at most " + limit + ") ---";
}

void LogPane::trim() {
  if (chars_ <= max_chars_ && lines_.size() <= max_lines_) return;
  // Drop until a quarter of both limits is free, counting the note line;
  // the newest line always stays.
  const std::size_t want_chars = max_chars_ - max_chars_ / 4;
  // At least two lines stay: the note and the newest line.
  const std::size_t want_lines = std::max<std::size_t>(max_lines_ - max_lines_ / 4, 2);
  const std::size_t old_note = note_first_ ? 1 : 0;
  // dropped_ + lines_.size() is an upper bound on the final count, so this note is never shorter
  // than the one actually written.
  const std::size_t note_size = dropped_note(dropped_ + lines_.size()).size();  // at least
  std::size_t chars = chars_ - (old_note ? lines_.front().size() : 0);
  std::size_t end = old_note;  // lines [old_note, end) go
  while (end + 1 < lines_.size() &&
         (chars + note_size > want_chars || lines_.size() - end + 1 > want_lines)) {
    chars -= lines_[end].size();
    ++end;
  }
  const std::size_t dropped_now = end - old_note;
  // When no line but the newest could go, for example one line longer than the whole limit, the
  // pane stays over its limit and nothing is reported.
  if (dropped_now == 0) return;
  dropped_ += dropped_now;
  std::string note = dropped_note(dropped_);
  chars_ = chars + note.size();
  // The last dropped slot is reused for the note, so one erase removes the rest; an old note at
  // index 0 lies in that erased range.
  lines_[end - 1] = std::move(note);
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(end - 1));
  note_first_ = true;
  if (observer.range_replaced) observer.range_replaced(0, end, 1);
}

}  // namespace tvk
