/*
 * Splits the text into lines whose bodies are kept apart from their breaks, so text() rebuilds the
 * input byte for byte, with the byte order mark put back first. Reads find the first header that
 * matches without regard to case, take the lines up to the next header as its range, then find the
 * first matching key inside that range. A write either edits one line's body in place or inserts
 * new lines, and each new line ends with the first line break the file had. load and save wrap
 * parse and text() with a file read and an atomic write.
 */
#include "app/shell/ini_file.h"

#include "app/shell/atomic_file.h"
#include "platform/files.h"

namespace tvk {
namespace {

// The UTF-8 byte order mark; parse strips it so the first line's body never starts with it, and
// text() writes it back first.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// '\n' is not in the set because bodies never hold one. A '\r' that is not before a '\n' (a file
// ending "a=1\r") stays in the body and trims away when reading.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only and independent of the locale, so names that differ in non-ASCII letters compare as
// plain bytes.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "Trace" matches "TRACE"; "Trace" and "Trace2" fail at once on the size check.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Expects trimmed text: "  ; note" counts as a comment only after trim() has removed the blanks.
bool is_comment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// "[Name]" (blanks allowed around the name and the brackets), else nullopt.
std::optional<std::string_view> section_of(std::string_view body) {
  // Anything after the first ']' is ignored, so "[Net] ; old" names "Net" and "[]" names the empty
  // section. "[Net" has no ']' and is not a header.
  const std::string_view t = trim(body);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // close is at least 1 because the text starts with '['. For "[ Net ]", close is 6, substr(1, 5)
  // is " Net " and the trimmed name is "Net".
  return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, else nullopt.
std::optional<std::string_view> key_of(std::string_view body) {
  const std::string_view t = trim(body);
  // A line starting with '[' is never a key, so an unclosed "[x=1" is neither a header nor a key.
  // It is kept verbatim and never read.
  if (t.empty() || is_comment(t) || t.front() == '[') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Only the first '=' splits the line: "a=b=c" has key "a". "=x" has the empty key.
  return trim(t.substr(0, eq));
}

std::string_view value_of(std::string_view body) {
  // Used only on lines that key_of accepted, so find never returns npos here; the value keeps any
  // further '=' ("b=c").
  return trim(body.substr(body.find('=') + 1));
}

// "-2147483648" gives INT32_MIN, while "+2147483648", "", "-", "1 2" and "0x10" give nullopt.
// Leading zeros are allowed: "007" gives 7.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Stopping once the magnitude passes 2^31 still lets the negative minimum through, and it
    // keeps magnitude * 10 far below the int64 limit however many digits follow.
    if (magnitude > 2147483648LL) return std::nullopt;  // stays far from overflow
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Positive 2147483648 passes the loop but is rejected here.
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
  IniFile file;
  if (text.substr(0, kBom.size()) == kBom) {
    file.bom_ = std::string(kBom);
    text.remove_prefix(kBom.size());
  }
  // line_end_ keeps its default "\r\n" until the first line that has a break; only that first
  // break decides, even in a file that mixes break styles.
  bool end_known = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    Line line;
    // A last line without a break keeps an empty end, so text() adds none. Input ending in "\n"
    // yields no empty trailing line, because the loop stops once the text is used up.
    if (nl == std::string_view::npos) {
      line.body = std::string(text);
      text = {};
    } else if (nl > 0 && text[nl - 1] == '\r') {
      line.body = std::string(text.substr(0, nl - 1));
      line.end = "\r\n";
      text.remove_prefix(nl + 1);
    } else {
      line.body = std::string(text.substr(0, nl));
      line.end = "\n";
      text.remove_prefix(nl + 1);
    }
    if (!end_known && !line.end.empty()) {
      file.line_end_ = line.end;
      end_known = true;
    }
    file.lines_.push_back(std::move(line));
  }
  return file;
}

// On a read error this returns an empty file with the default "\r\n" line end. The message says
// "read" when the failing step was the read itself, else "open".
IniFile IniFile::load(const std::string& path, std::string* error) {
  const platform::ReadResult file = platform::read_file(path);
  if (file.error) {
    if (error != nullptr) {
      const char* what = file.error.step == platform::FileError::Step::read ? "read" : "open";
      *error = std::string("Cannot ") + what + " file " + path + ": " + file.error.text;
    }
    return IniFile();
  }
  return parse(file.bytes);
}

// The first matching header wins. Its range runs up to the next line that parses as a header: with
// headers at 0 and 5, the result is {0, 5}. Lines above the first header are in no range.
std::optional<IniFile::Range> IniFile::find_section(std::string_view section) const {
  const std::string_view wanted = trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = section_of(lines_[i].body);
    if (!name || !same_name(*name, wanted)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !section_of(lines_[end].body)) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

// The scan starts after the header line and returns the first line whose key matches; later
// duplicates are never seen.
std::optional<std::size_t> IniFile::find_key(const Range& range, std::string_view key) const {
  const std::string_view wanted = trim(key);
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto name = key_of(lines_[i].body);
    if (name && same_name(*name, wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::read_string(std::string_view section,
                                                std::string_view key) const {
  const auto range = find_section(section);
  if (!range) return std::nullopt;
  const auto at = find_key(*range, key);
  if (!at) return std::nullopt;
  return std::string(value_of(lines_[*at].body));
}

// An empty value reaches parse_int32 as "" and so gives the fallback, as does a missing section or
// key.
std::int32_t IniFile::read_int(std::string_view section, std::string_view key,
                               std::int32_t fallback) const {
  const auto text = read_string(section, key);
  if (!text) return fallback;
  return parse_int32(*text).value_or(fallback);
}

// at may equal lines_.size() to append. In "[A]\nk=1" with no final break, the old last line first
// gets line_end_, so the new line does not run on after "k=1".
void IniFile::insert_line(std::size_t at, std::string body) {
  // The line before the new one may be a last line without a break.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = line_end_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(body), line_end_});
}

// A missing section is appended together with its key, with the names written as given and not
// trimmed. After the first insert_line the header line has a break, so the second call's fix-up
// does nothing.
void IniFile::write_string(std::string_view section, std::string_view key,
                           std::string_view value) {
  const auto range = find_section(section);
  if (!range) {
    insert_line(lines_.size(), "[" + std::string(section) + "]");
    insert_line(lines_.size(), std::string(key) + "=" + std::string(value));
    return;
  }
  if (const auto at = find_key(*range, key)) {
    std::string& body = lines_[*at].body;
    // Keep everything but the value itself: the key's spelling, the blanks
    // around '=' and after the value.
    std::size_t start = body.find('=') + 1;
    while (start < body.size() && is_blank(body[start])) ++start;
    // For "k = 5  ", start passes "= " to index 4, stop backs up to 5, and writing "7" gives "k =
    // 7  ". For "k=", start and stop are both the size, so the value is appended.
    std::size_t stop = body.size();
    while (stop > start && is_blank(body[stop - 1])) --stop;
    body = body.substr(0, start) + std::string(value) + body.substr(stop);
    return;
  }
  // after starts at the header, so a section holding only blanks and comments gets the key right
  // below its header. Trailing blank lines and comments stay after the new key.
  std::size_t after = range->header;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    const std::string_view t = trim(lines_[i].body);
    if (!t.empty() && !is_comment(t)) after = i;
  }
  insert_line(after + 1, std::string(key) + "=" + std::string(value));
}

// Takes int64 while read_int reads int32: a value outside the 32-bit range is written as given and
// reads back as the fallback.
void IniFile::write_int(std::string_view section, std::string_view key, std::int64_t value) {
  write_string(section, key, std::to_string(value));
}

// Adds up the size first so the output is built in one allocation.
std::string IniFile::text() const {
  std::size_t size = bom_.size();
  for (const auto& line : lines_) size += line.body.size() + line.end.size();
  std::string out;
  out.reserve(size);
  out += bom_;
  for (const auto& line : lines_) {
    out += line.body;
    out += line.end;
  }
  return out;
}

std::string IniFile::save(const std::string& path) const {
  return write_file_atomically(path, text());
}

}  // namespace tvk
