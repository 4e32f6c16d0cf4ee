#pragma once
// A small INI file that keeps the file as it is. Sections "[Name]" hold
// lines "key=value"; section and key names compare without regard to case,
// and blanks around names and values do not count. Keys may contain blanks
// ("udp trace"). Comment lines (starting with ';' or '#'), blank lines and
// lines of no known form are kept verbatim, and writing a key touches only
// that key's line, so a file edited by hand survives a save byte for byte
// apart from the values written.
//
// When a section or key occurs more than once, the first occurrence counts,
// for reading and for writing alike. Lines before the first section belong
// to no section and are never read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvk {

class IniFile {
 public:
  IniFile() = default;

  // Reads the file. A missing file reads as an empty one. A file that exists
  // but cannot be read also gives an empty one; then *error (when given)
  // receives the system's text, so that a caller about to rewrite the file
  // can leave it alone.
  static IniFile load(const std::string& path, std::string* error = nullptr);
  static IniFile parse(std::string_view text);

  // The value of key in section, blanks around it removed; nullopt when the
  // section or the key is missing.
  std::optional<std::string> read_string(std::string_view section, std::string_view key) const;

  // The value as a decimal integer: an optional sign and digits, blanks
  // around them allowed. A missing key, an empty value, anything else in the
  // value ("12abc", "0x10", "1.5") or a number outside the 32-bit signed
  // range gives `fallback`.
  std::int32_t read_int(std::string_view section, std::string_view key,
                        std::int32_t fallback) const;

  // Sets key in section. An existing key line keeps its spelling and the
  // blanks around its value; only the value changes. A missing key is added
  // after the last line of its section that is not blank or a comment; a
  // missing section is added at the end of the file, without a blank line
  // before it. New lines end like the file's lines ("\r\n" when the file's
  // first line break is "\r\n" or the file has none yet, else "\n").
  void write_string(std::string_view section, std::string_view key, std::string_view value);
  void write_int(std::string_view section, std::string_view key, std::int64_t value);

  // The whole file as it would be saved.
  std::string text() const;
  const std::string& line_end() const { return line_end_; }

  // Replaces the file at path with text(), atomically (see atomic_file.h).
  // Returns an empty text on success, else the error text.
  std::string save(const std::string& path) const;

 private:
  struct Line {
    std::string body;  // without its line break
    std::string end;   // "\r\n", "\n", or "" for a last line without a break
  };
  struct Range {
    std::size_t header;  // index of the "[Name]" line
    std::size_t end;     // one past the section's last line
  };

  std::optional<Range> find_section(std::string_view section) const;
  std::optional<std::size_t> find_key(const Range& range, std::string_view key) const;
  void insert_line(std::size_t at, std::string body);

  std::string bom_;  // a UTF-8 byte order mark at the start, kept as it was
  std::vector<Line> lines_;
  std::string line_end_ = "\r\n";
};

}  // namespace tvk
