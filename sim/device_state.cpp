/*
 * Answers FlashMemory's questions about the pages written since a prepare, and searches an image
 * for a firmware identification block. image() lays the written pages over erased flash, and
 * image_xor() XORs that padded image. checksum_matches() instead XORs only the bytes actually
 * written.
 */
#include "sim/device_state.h"

#include <algorithm>
#include <array>

namespace tvk::sim {

Bytes FlashMemory::image() const {
  // The size comes from the announced count, not from the written pages: 3 pages of 128 bytes give
  // 384 bytes, and a page 3 written at offset 384 is skipped.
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
  // Counts distinct written pages, whatever their numbers, and XORs the data as written. A short
  // page adds only its own bytes, unlike in image_xor().
  if (!prepared || pages.size() != announced_pages) return false;
  std::uint8_t sum = 0;
  for (const auto& entry : pages)
    for (std::uint8_t byte : entry.second) sum ^= byte;
  return sum == announced_xor;
}

std::uint8_t FlashMemory::image_xor() const {
  std::uint8_t sum = 0;
  for (std::uint8_t byte : image()) sum ^= byte;
  return sum;
}

std::optional<FirmwareIdentity> find_firmware_identity(const Bytes& image) {
  static constexpr std::array<std::uint8_t, 4> kMarker{0x15, 0x08, 0x11, 0x47};
  const auto at = [&](std::size_t i) { return i < image.size() ? image[i] : std::uint8_t{0}; };
  // The marker has to start before the last four bytes. For a 10-byte image with the marker at 0,
  // the product is image[8], major is image[9], and minor reads as 0.
  for (std::size_t offset = 0; offset + kMarker.size() < image.size(); ++offset) {
    if (!std::equal(kMarker.begin(), kMarker.end(), image.begin() + static_cast<std::ptrdiff_t>(offset)))
      continue;
    return FirmwareIdentity{at(offset + 8), at(offset + 9), at(offset + 10)};
  }
  return std::nullopt;
}

}  // namespace tvk::sim
