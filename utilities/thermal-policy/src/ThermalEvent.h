#pragma once
// The temperature that a kernel uevent carries as "THERMAL=<degrees>".

#include <optional>
#include <string_view>

namespace thermal {

/// The THERMAL= value of `event` (NUL-separated KEY=value strings), or nothing when it has none, it is no
/// number, or it is -1 (no reading).
std::optional<int> thermalValue(std::string_view event);

}  // namespace thermal
