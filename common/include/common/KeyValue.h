#pragma once
// One line of a key=value file, split at its first '='. The formats differ in what they trim, which each reader
// names (KeyValueTrim):
// - kBlanks (the maintenance programs' configuration): spaces around the key and the value are dropped, and a
//   line whose first non-space is '#' is a comment. Only ' ' counts as a blank.
// - kCarriageReturn (karvel.cfg on a USB stick): a '#' in the first column makes a comment; the key is
//   everything before the '=' and the value everything after it less one trailing carriage return (a file
//   written on a PC ends its lines with CR LF); nothing else is trimmed.
// A line without '=' is no key=value line either way. Pure function: any thread.

#include <optional>
#include <string_view>
#include <utility>

namespace common {

enum class KeyValueTrim { kBlanks, kCarriageReturn };

/// The key and the value of `line` (without its line feed), views into it; none for a comment or a line without
/// '='.
std::optional<std::pair<std::string_view, std::string_view>> splitKeyValue(std::string_view line, KeyValueTrim trim);

}  // namespace common
