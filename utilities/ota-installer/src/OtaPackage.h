#pragma once
// The update package that a remote operator leaves in /data/ota, and whether it is one for this build: its
// name must begin with what the build property ro.build.functions names.

#include <cstddef>
#include <string>
#include <string_view>

namespace ota {

inline constexpr const char* kOtaFolder = "/data/ota";
/// The longest package path that the recovery command holds with room to spare.
inline constexpr size_t kPackagePathMax = 58;

/// "/data/ota/" and the folder's first entry (other than "." and "..") in the folder's own order, when that is
/// readable; else an empty text. Only the first entry is looked at. A path longer than kPackagePathMax, or a
/// name with a line feed, which recovery would read as a second argument, is no package.
std::string findPackage();

/// The path that every package of this build begins with: "/data/ota/" and `functions`.
std::string packagePrefix(std::string_view functions);

}  // namespace ota
