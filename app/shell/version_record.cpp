#include "app/shell/version_record.h"

#include "protocol/misc_functions.h"

namespace tvk {
namespace {

// The value of an all-digit, non-empty text that fits an int; 0 otherwise.
int digits_value(std::string_view text) {
  if (text.empty() || !is_numeric(text)) return 0;
  long long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > 2147483647LL) return 0;
  }
  return static_cast<int>(value);
}

// Cuts the text up to `separator` off the front of rest and returns it; the
// separator goes with it. False (rest untouched) when there is none.
bool take_until(std::string_view& rest, char separator, std::string_view& field) {
  const auto at = rest.find(separator);
  if (at == std::string_view::npos) return false;
  field = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

}  // namespace

VersionRecord parse_source_id(std::string_view id) {
  VersionRecord record;
  constexpr std::string_view kStart = "$Id: ";
  if (count_char(id, ' ') != 7 || count_char(id, '$') != 2 || id.substr(0, kStart.size()) != kStart)
    return record;

  std::string_view rest = id.substr(kStart.size());
  std::string_view field;

  if (!take_until(rest, ',', field)) return record;
  record.file_name = std::string(field);
  if (!take_until(rest, ' ', field)) return record;  // the "v" after the comma

  if (!take_until(rest, ' ', field)) return record;
  record.revision_text = std::string(field);
  std::string_view parts = field;
  for (std::size_t i = 0; i < record.revision.size(); ++i) {
    std::string_view part;
    const bool more = take_until(parts, '.', part);
    if (!more) part = parts;
    record.revision[i] = digits_value(part);
    if (!more) break;
  }

  std::string_view date;
  std::string_view time;
  if (!take_until(rest, ' ', date)) return record;
  if (!take_until(rest, ' ', time)) return record;
  record.build_date_text = std::string(date) + " " + std::string(time);
  if (record.build_date_text.size() == 19) {
    const std::string_view t = record.build_date_text;
    BuildTime& bt = record.build_time;
    bt.year = digits_value(t.substr(0, 4));
    bt.month = digits_value(t.substr(5, 2));
    bt.day = digits_value(t.substr(8, 2));
    bt.hour = digits_value(t.substr(11, 2));
    bt.minute = digits_value(t.substr(14, 2));
    bt.second = digits_value(t.substr(17, 2));
  }

  if (!take_until(rest, ' ', field)) return record;
  record.author = std::string(field);
  return record;
}

}  // namespace tvk
