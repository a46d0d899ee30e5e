#pragma once
// The check of a loader or firmware image before anything is sent. An image is a sequence of blocks, each a
// 32-byte head and a body; the first block's head carries a CRC-16 of itself and a word sum of its body.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace gnss_flasher {

inline constexpr size_t kBlockHeadSize = 32;
inline constexpr size_t kBodyLengthOffset = 12;
inline constexpr size_t kBodySumOffset = 24;
inline constexpr size_t kHeadCrcOffset = 28;
/// The largest image that is read for the check.
inline constexpr size_t kMaxImageSize = 10'000'000;

enum ImageStatus : int {
    IMAGE_OK = 0,
    IMAGE_OPEN_FAILED = -1,
    IMAGE_READ_SHORT = -3,  // also: no complete first block, or larger than kMaxImageSize
    IMAGE_BAD_CRC = -4,
    IMAGE_STAT_FAILED = -6,
    IMAGE_BAD_SUM = -7,
};

/// Checks the first block of an image held in memory, printing what is wrong.
ImageStatus checkImageBytes(std::span<const uint8_t> image);

/// Reads the image at `path` whole and checks it, printing what is wrong.
ImageStatus checkImageFile(const std::string& path);

}  // namespace gnss_flasher
