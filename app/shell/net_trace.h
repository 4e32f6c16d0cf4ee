#pragma once
// The trace line of one datagram:
//   "-- RX Time(987) UDP Len(3) CA(6): 0x01 0xA0 0xFF "
// The caller decides whether the trace is on and appends the line to the log.

#include <cstdint>
#include <string>
#include <string_view>

namespace tvk {

// direction: "TX" or "RX"; tick: the millisecond counter, printed unsigned;
// buffer/capacity: the buffer the datagram is held in; length: the datagram's
// length, always shown in full in "Len(...)"; pending_op: the code in
// "CA(...)". The bytes part covers min(length, capacity) bytes, so nothing
// beyond the buffer is read; a length of 0 (or less) gives the head alone,
// ending in ": ". The line is built in one allocation.
std::string trace_line(std::string_view direction, std::uint32_t tick,
                       const std::uint8_t* buffer, int capacity, int length,
                       unsigned pending_op);

}  // namespace tvk
