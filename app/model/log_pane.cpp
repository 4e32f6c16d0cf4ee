#include "app/model/log_pane.h"

#include <algorithm>

namespace tvk {

void LogPane::append(const std::string& text) {
  const std::size_t first = lines_.size();
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
    if (start == text.size()) break;  // a trailing line break ends the last line
  }
  if (observer.appended) observer.appended(first);
}

void LogPane::clear() {
  lines_.clear();
  if (observer.cleared) observer.cleared();
}

void LogPane::delete_last_line() {
  if (lines_.empty()) return;
  lines_.pop_back();
  if (observer.last_removed) observer.last_removed();
}

void LogPane::set_lines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  if (observer.replaced) observer.replaced();
}

bool LogPane::contains(const std::string& line) const {
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace tvk
