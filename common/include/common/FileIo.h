#pragma once
// Whole writes and whole-file replacement. A short write is a failure here, never silent truncation.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace common {

/// Writes all of `data`, retrying after EINTR and partial writes. Returns 0, or -errno. With `stop`, an
/// interrupted write ends (-ECANCELED) once the flag is set: a thread stopped while its peer no longer reads
/// gets out of the write.
int writeAll(int fd, std::span<const uint8_t> data, const std::atomic<bool>* stop = nullptr);
int writeAll(int fd, std::string_view text);

/// Replaces `path` by a complete new file: written beside it, flushed, then renamed over it, so a reader
/// or a crash sees the old content or the new, never a mix. Returns 0, or -errno.
int replaceFile(const std::string& path, std::span<const uint8_t> data, mode_t mode);
int replaceFile(const std::string& path, std::string_view text, mode_t mode);

/// Reads a whole file into `out`. Returns 0, or -errno.
int readFile(const std::string& path, std::string& out);

/// Opens `path` for reading only when it is a regular file, as a file that a person hands the unit (on a USB
/// stick, in /data/local) must be: a symbolic link there is not followed, and a FIFO or device node is refused
/// without the open waiting on it. Returns 0 with the descriptor in `fd` and the file's status in `info`;
/// -ELOOP for a link, -EINVAL for anything else that is no regular file, or another -errno.
int openRegularFile(const std::string& path, UniqueFd& fd, struct stat& info);

/// Reads a whole file that openRegularFile takes, of at most `limit` bytes, into `out`. Returns 0, -EFBIG when
/// it holds more, or the error of the open or the read.
int readRegularFile(const std::string& path, std::string& out, size_t limit);

/// Why openRegularFile or readRegularFile refused a file, for a log line: "is a link", "is not a regular
/// file", "is too large", or "cannot be read: " and the system's text.
std::string regularFileRefusal(int ret);

/// Writes a value to a sysfs attribute (or any file that takes one write). Returns 0, or -errno.
int writeSysfs(const std::string& path, std::string_view value);

}  // namespace common
