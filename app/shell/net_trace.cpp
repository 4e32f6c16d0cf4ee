/*
 * Builds one trace line: a text head with direction, tick, full length and pending code, then the
 * buffered bytes in hex, clamped so nothing past the buffer or behind a null pointer is read.
 */
#include "app/shell/net_trace.h"

#include <algorithm>
#include <charconv>

#include "protocol/misc_functions.h"

namespace tvk {
namespace {

// 24 characters hold any long long (at most 20 characters with the sign).
void append_number(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string trace_line(std::string_view direction, std::uint32_t tick,
                       const std::uint8_t* buffer, int capacity, int length,
                       unsigned pending_op) {
  // A null buffer or a negative length shows 0 bytes; a length of 10 with a capacity of 4 shows 4
  // bytes, while "Len(10)" still prints 10.
  const int shown = buffer == nullptr ? 0 : std::max(0, std::min(length, capacity));
  std::string line;
  line.reserve(64 + direction.size() + 5 * static_cast<std::size_t>(shown));
  line += "-- ";
  line += direction;
  line += " Time(";
  // The uint32_t tick widens to long long, so it prints without a sign.
  append_number(line, tick);
  line += ") UDP Len(";
  append_number(line, length);
  line += ") CA(";
  append_number(line, pending_op);
  line += "): ";

  const std::size_t head = line.size();
  // Grows the string once and writes in place, five characters per byte: "0x", two hex digits
  // written by byte_to_hex at out + 2, and a space.
  line.resize(head + 5 * static_cast<std::size_t>(shown));
  char* out = line.data() + head;
  for (int i = 0; i < shown; ++i, out += 5) {
    out[0] = '0';
    out[1] = 'x';
    byte_to_hex(buffer[i], out + 2);
    out[4] = ' ';
  }
  return line;
}

}  // namespace tvk
