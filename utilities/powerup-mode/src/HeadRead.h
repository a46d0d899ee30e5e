#pragma once
// The kernel's boot-information files are small texts of which only the beginning matters; each is read up to a
// fixed length.

#include <cstddef>
#include <optional>
#include <string>

namespace powerup {

/// At most `limit` bytes from the start of `path`. None when the file cannot be opened or read, or is empty:
/// every caller treats those alike.
std::optional<std::string> readHead(const char* path, size_t limit);

}  // namespace powerup
