#pragma once
// The log pane Memo1 as plain data: the program appends lines, clears the
// pane at a search start, and (for the page transfer) reads and deletes the
// last line. A text with "\r\n" (or "\n") in it becomes several lines.
//
// The pane keeps a bounded history. An endless firmware update with the
// datagram trace on adds about 1,000 trace lines of 2,600 characters per
// 512-page image, for hours, and nothing clears the pane in between. So
// when the lines hold more than kMaxChars characters (bytes of their text)
// or there are more than kMaxLines of them, the oldest lines are dropped
// until a quarter of either limit is free again; dropping in such steps
// keeps the cost of a drop rare. kMaxChars keeps several complete traced
// updates; kMaxLines keeps hours of untraced ones. Together with the view's
// copy of the text (two bytes a character) the log stays below about 100 MB.
//
// The first line then says how many older lines are gone; later drops
// update that one line instead of adding more. What the pane holds is what
// "Save Logfile" saves, that line included.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tvk {

class LogPane {
 public:
  static constexpr std::size_t kMaxChars = std::size_t{16} << 20;  // 16 MiB
  static constexpr std::size_t kMaxLines = 100'000;

  // What changed, for a view that mirrors the pane without re-reading it.
  struct Observer {
    std::function<void(std::size_t first_new_line)> appended;
    std::function<void()> cleared;
    std::function<void()> last_removed;
    std::function<void()> replaced;  // everything may have changed
    // Lines [first, first + removed) gave way to `inserted` new lines there.
    // Dropping old lines reports first == 0.
    std::function<void(std::size_t first, std::size_t removed, std::size_t inserted)> range_replaced;
  };

  LogPane() = default;
  // Other limits, for tests; both at least 1.
  LogPane(std::size_t max_chars, std::size_t max_lines);

  void append(const std::string& text);
  void clear();
  std::string last_line() const { return lines_.empty() ? std::string() : lines_.back(); }
  void delete_last_line();
  // Replaces all lines, for example with what the logic computed.
  void set_lines(std::vector<std::string> lines);
  // Replaces lines [first, first + count) by `lines`, for example with what
  // the user typed into the view. Out-of-range parts are clipped.
  void replace_lines(std::size_t first, std::size_t count, std::vector<std::string> lines);

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool contains(const std::string& line) const;

  // Characters (bytes) of all lines together.
  std::size_t chars() const { return chars_; }
  // Old lines dropped since the last clear.
  std::size_t dropped_lines() const { return dropped_; }
  std::size_t max_chars() const { return max_chars_; }
  std::size_t max_lines() const { return max_lines_; }

  // The first line after `dropped` old lines were dropped.
  std::string dropped_note(std::size_t dropped) const;

  Observer observer;

 private:
  void trim();

  std::vector<std::string> lines_;
  std::size_t chars_ = 0;
  std::size_t dropped_ = 0;
  bool note_first_ = false;  // lines_[0] is the dropped-lines note
  std::size_t max_chars_ = kMaxChars;
  std::size_t max_lines_ = kMaxLines;
};

}  // namespace tvk
