#include "sim/device_state.h"

#include <algorithm>

namespace tvk::sim {

Bytes FlashMemory::image() const {
  Bytes out(static_cast<std::size_t>(announced_pages) * page_size, kErasedFlashByte);
  for (const auto& [page, data] : pages) {
    const std::size_t offset = static_cast<std::size_t>(page) * page_size;
    if (offset >= out.size()) continue;
    std::copy_n(data.begin(), std::min(data.size(), out.size() - offset),
                out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return out;
}

int FlashMemory::write_count(std::uint16_t page) const {
  const auto count = write_counts.find(page);
  return count == write_counts.end() ? 0 : count->second;
}

bool FlashMemory::has_rewritten_page() const {
  return std::any_of(write_counts.begin(), write_counts.end(),
                     [](const auto& entry) { return entry.second > 1; });
}

bool FlashMemory::checksum_matches() const {
  if (!prepared || pages.size() != announced_pages) return false;
  std::uint8_t sum = 0;
  for (const auto& entry : pages)
    for (std::uint8_t byte : entry.second) sum ^= byte;
  return sum == announced_xor;
}

}  // namespace tvk::sim
