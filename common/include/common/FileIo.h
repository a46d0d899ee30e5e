#pragma once
// Whole writes and whole-file replacement. A short write is a failure here, never silent truncation.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

/// Writes all of `data`, retrying after EINTR and partial writes. Returns 0, or -errno.
int writeAll(int fd, std::span<const uint8_t> data);
int writeAll(int fd, std::string_view text);

/// Replaces `path` by a complete new file: written beside it, flushed, then renamed over it, so a reader
/// or a crash sees the old content or the new, never a mix. Returns 0, or -errno.
int replaceFile(const std::string& path, std::span<const uint8_t> data, mode_t mode);
int replaceFile(const std::string& path, std::string_view text, mode_t mode);

/// Reads a whole file into `out`. Returns 0, or -errno.
int readFile(const std::string& path, std::string& out);

/// Writes a value to a sysfs attribute (or any file that takes one write). Returns 0, or -errno.
int writeSysfs(const std::string& path, std::string_view value);

}  // namespace common
