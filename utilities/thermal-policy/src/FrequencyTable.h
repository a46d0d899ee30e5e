#pragma once
// The CPU frequencies that the kernel offers (scaling_available_frequencies), in the order it lists them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace thermal {

inline constexpr size_t kMaxFrequencies = 16;

/// The decimal numbers of `text`, separated by blanks: at most 16, ending at a number that reads as 0 (which
/// is not taken), at anything that is no number, or at the end.
std::vector<int32_t> parseFrequencies(std::string_view text);

}  // namespace thermal
