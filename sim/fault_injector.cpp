/*
 * Parses fault-rate text and decides what happens to each datagram. parse_fault_rates() splits
 * comma-separated key=value items, and apply_fault_setting() routes each key to its FaultRates
 * field. For every datagram, pass() draws seven numbers from the seeded generator, then applies
 * drop, wrong page, corrupt, delay, late, reorder and duplicate in that order. At most one
 * delivery is held back for reordering; it goes out behind the next datagram's deliveries, or
 * through release_held().
 */
#include "sim/fault_injector.h"

#include <algorithm>
#include <charconv>

namespace tvk::sim {

namespace {

// Uniform in [0, 1) from one 32-bit draw; the same on every platform.
double unit_interval(std::uint_fast32_t raw) { return static_cast<double>(raw) / 4294967296.0; }

bool parse_probability(std::string_view text, double& value) {
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be consumed, so "0.5x" fails. On failure the target value is left
  // unchanged.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return false;
  // The negated form also rejects NaN, since every comparison with NaN is false.
  if (!(parsed >= 0.0 && parsed <= 1.0)) return false;
  value = parsed;
  return true;
}

// At most an hour, so every delay fits a platform timer.
constexpr std::uint32_t kMaxDelayMs = 3600000;

bool parse_milliseconds(std::string_view text, std::uint32_t& value) {
  std::uint32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return false;
  if (parsed > kMaxDelayMs) return false;
  value = parsed;
  return true;
}

bool apply_fault_setting(std::string_view key, std::string_view value, FaultRates& rates,
                         std::string& error) {
  // "dup" and "duplicate" set the same field.
  double* probability = key == "drop"                        ? &rates.drop
                        : key == "dup" || key == "duplicate" ? &rates.duplicate
                        : key == "delay"                     ? &rates.delay
                        : key == "reorder"                   ? &rates.reorder
                        : key == "corrupt"                   ? &rates.corrupt
                        : key == "wrong_page"                ? &rates.wrong_page
                                                             : nullptr;
  if (probability != nullptr) {
    if (parse_probability(value, *probability)) return true;
    error = "fault '" + std::string(key) + "' needs a probability from 0 to 1, not '" +
            std::string(value) + "'";
    return false;
  }
  std::uint32_t* milliseconds = key == "delay_ms"         ? &rates.delay_ms
                                : key == "delay_up_to_ms" ? &rates.delay_up_to_ms
                                                          : nullptr;
  if (milliseconds != nullptr) {
    if (parse_milliseconds(value, *milliseconds)) return true;
    error = "fault '" + std::string(key) + "' needs a number of milliseconds up to 3600000, not '" +
            std::string(value) + "'";
    return false;
  }
  error = "unknown fault '" + std::string(key) +
          "' (known: drop, dup, delay, delay_ms, delay_up_to_ms, reorder, corrupt, wrong_page)";
  return false;
}

}  // namespace

bool parse_fault_rates(std::string_view text, FaultRates& rates, std::string& error) {
  // Works on a copy, so a bad item leaves rates as they were. A later item for the same key
  // overrides an earlier one.
  FaultRates parsed = rates;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Empty items, as in "drop=0.1,,dup=0.2" or a trailing comma, are skipped.
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      error = "fault setting '" + std::string(item) + "' is not key=value";
      return false;
    }
    if (!apply_fault_setting(item.substr(0, equals), item.substr(equals + 1), parsed, error))
      return false;
  }
  rates = parsed;
  return true;
}

bool is_numbered_page_ack(const std::vector<std::uint8_t>& datagram) {
  constexpr std::size_t kNumberedAckLength = 15;
  constexpr std::uint8_t kPageWriteCommand = 4;
  return datagram.size() == kNumberedAckLength && datagram[4] == kPageWriteCommand;
}

FaultInjector::FaultInjector(std::uint32_t seed, FaultRates rates) : random_(seed), rates_(rates) {}

void FaultInjector::delay_next(std::uint32_t extra_ms, int count) {
  forced_.delay += count;
  // Overwritten rather than queued, so every pending forced delay uses the last extra_ms given.
  forced_.delay_ms = extra_ms;
}

void FaultInjector::late_next(std::uint8_t command, std::uint32_t extra_ms, int count) {
  if (count > 0) forced_.late.push_back({command, extra_ms, count});
}

// The first pending late answer for the datagram's command, used up.
std::uint32_t FaultInjector::take_late(const std::vector<std::uint8_t>& datagram) {
  // Byte 4 is the command; a datagram of 4 bytes or fewer has none and is never late.
  if (datagram.size() <= 4) return 0;
  for (auto it = forced_.late.begin(); it != forced_.late.end(); ++it) {
    if (it->command != datagram[4]) continue;
    const std::uint32_t extra = it->extra_ms;
    if (--it->count == 0) forced_.late.erase(it);
    return extra;
  }
  return 0;
}

// Page number + 1, where the acknowledgement's version keeps it: versions
// 2 and 3 at 12-13 low byte first, version 4 at 11-12 high byte first.
void FaultInjector::shift_page_number(std::vector<std::uint8_t>& ack) {
  // Worked case: a version-3 ack for page 0x00FF has byte 13 = 0x00 and byte 12 = 0xFF. It becomes
  // 0x0100, which is written back as bytes 0x01 and 0x00.
  const std::size_t high = ack[3] >= 4 ? 11 : 13;
  const std::size_t low = 12;
  const auto page = static_cast<std::uint16_t>((ack[high] << 8 | ack[low]) + 1);
  ack[high] = static_cast<std::uint8_t>(page >> 8);
  ack[low] = static_cast<std::uint8_t>(page & 0xFF);
  // The last byte is resealed as the XOR of all the others, so the altered frame still passes its
  // checksum.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < ack.size(); ++i) sum ^= ack[i];
  ack.back() = sum;
}

bool FaultInjector::take(int& forced_count) {
  // A zero or negative count never forces a fault.
  if (forced_count <= 0) return false;
  --forced_count;
  return true;
}

// Every datagram consumes the same draws, whatever happens to it, so the
// faults of one kind do not shift when the rate of another changes.
FaultInjector::Draws FaultInjector::draw() {
  Draws d{};
  d.drop = unit_interval(random_());
  d.corrupt = unit_interval(random_());
  d.delay = unit_interval(random_());
  d.duplicate = unit_interval(random_());
  d.reorder = unit_interval(random_());
  d.bit = static_cast<std::uint32_t>(random_());
  d.wrong_page = unit_interval(random_());
  return d;
}

// A draw below the delay rate is uniform below that rate, so it picks the
// extra time of an "up to" delay as well, without a draw of its own.
std::uint32_t FaultInjector::random_delay_ms(double delay_draw) const {
  if (rates_.delay_up_to_ms == 0) return rates_.delay_ms;
  // Worked case: delay = 0.2, delay_up_to_ms = 1500 and a draw of 0.1 give share 0.5, 750 steps
  // and 751 ms. The min() keeps the result within 1..1500.
  const double share = delay_draw / rates_.delay;  // in [0, 1)
  const auto steps = static_cast<std::uint32_t>(share * rates_.delay_up_to_ms);
  return 1 + std::min(steps, rates_.delay_up_to_ms - 1);
}

// Flips one bit from byte 5 (behind magic, version and command) to the
// checksum, so the frame still looks like TVK but its checksum fails.
void FaultInjector::flip_one_bit(std::vector<std::uint8_t>& bytes, std::uint32_t random_bit) {
  if (bytes.empty()) return;
  // Frames of 5 bytes or fewer can only have their last byte hit. For a 15-byte frame the span is
  // 80 bits.
  const std::size_t first = bytes.size() > 5 ? 5 : bytes.size() - 1;
  const std::size_t span_bits = (bytes.size() - first) * 8;
  const std::size_t bit = random_bit % span_bits;
  bytes[first + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
}

std::vector<Delivery> FaultInjector::pass(std::vector<std::uint8_t> datagram) {
  ++counts_.passed;
  const Draws d = draw();
  std::vector<Delivery> out;

  // The forced count is used before the drawn value. A dropped datagram leaves the other forced
  // counts and any late entries untouched.
  const bool dropped = take(forced_.drop) || d.drop < rates_.drop;
  if (dropped) {
    ++counts_.dropped;
  } else {
    // The page is shifted before corruption, so the resealed checksum cannot cover up the flipped
    // bit.
    if (is_numbered_page_ack(datagram) &&
        (take(forced_.wrong_page) || d.wrong_page < rates_.wrong_page)) {
      shift_page_number(datagram);
      ++counts_.wrong_pages;
    }
    if (take(forced_.corrupt) || d.corrupt < rates_.corrupt) {
      flip_one_bit(datagram, d.bit);
      ++counts_.corrupted;
    }
    std::uint32_t extra = 0;
    // A forced delay replaces the random one; a late entry for the command is added on top of
    // either.
    if (take(forced_.delay)) {
      extra = forced_.delay_ms;
    } else if (d.delay < rates_.delay) {
      extra = random_delay_ms(d.delay);
    }
    if (extra > 0) ++counts_.delayed;
    if (const std::uint32_t late = take_late(datagram); late > 0) {
      extra += late;
      ++counts_.late;
    }

    Delivery delivery{std::move(datagram), extra};
    // When a datagram is already held, !held_ short-circuits, so a forced reorder is not used up.
    const bool hold_back = !held_ && (take(forced_.reorder) || d.reorder < rates_.reorder);
    if (hold_back) {
      ++counts_.reordered;
      held_ = std::move(delivery);
      return out;
    }
    if (take(forced_.duplicate) || d.duplicate < rates_.duplicate) {
      ++counts_.duplicated;
      // The duplicate is a copy with the same extra delay.
      out.push_back(delivery);
    }
    out.push_back(std::move(delivery));
  }
  // An earlier held datagram is released here even if this one was dropped. A datagram held in
  // this call has already returned at the hold_back step.
  if (auto earlier = release_held()) out.push_back(std::move(*earlier));
  return out;
}

std::optional<Delivery> FaultInjector::release_held() {
  // Moving from an optional leaves it engaged, so the reset is needed to empty held_.
  std::optional<Delivery> released = std::move(held_);
  held_.reset();
  return released;
}

}  // namespace tvk::sim
