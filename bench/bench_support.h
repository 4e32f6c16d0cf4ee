#pragma once
// What the benchmarks share: the largest firmware image the tool accepts
// and the median of the timed runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tvk::bench {

// 262,143 bytes: 512 pages of 512 bytes.
inline constexpr std::size_t kLargestImageSize = 262143;

// Pseudo-random bytes with the identification block of a product-49
// firmware at offset 64. `no_other_block_marks` keeps the block's first
// byte (0x15) out of the rest of the image, so that block is the only
// candidate.
inline std::vector<std::uint8_t> largest_firmware_image(bool no_other_block_marks) {
  std::vector<std::uint8_t> b(kLargestImageSize);
  std::uint32_t x = 12345;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
    if (no_other_block_marks && byte == 0x15) byte = 0x16;
  }
  const std::uint8_t block[] = {0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 1, 0};
  std::copy(std::begin(block), std::end(block), b.begin() + 64);
  return b;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace tvk::bench
