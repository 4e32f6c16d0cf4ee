#pragma once
// The log pane Memo1 as plain data: the program appends lines, clears the
// pane at a search start, and (for the page transfer) reads and deletes the
// last line. A text with "\r\n" (or "\n") in it becomes several lines.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tvk {

class LogPane {
 public:
  // What changed, for a view that mirrors the pane without re-reading it.
  struct Observer {
    std::function<void(std::size_t first_new_line)> appended;
    std::function<void()> cleared;
    std::function<void()> last_removed;
    std::function<void()> replaced;  // everything may have changed
  };

  void append(const std::string& text);
  void clear();
  std::string last_line() const { return lines_.empty() ? std::string() : lines_.back(); }
  void delete_last_line();
  // Replaces all lines, for example with what the user typed into the view.
  void set_lines(std::vector<std::string> lines);

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool contains(const std::string& line) const;

  Observer observer;

 private:
  std::vector<std::string> lines_;
};

}  // namespace tvk
