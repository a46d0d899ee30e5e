#pragma once
// Numbered generations of a log file: "name.1" is the newest old one. Used for the trace, the kernel-message
// file, the dmesg snapshots and the filed panic records.

#include <string>

namespace sa {

/// Makes room for a new `path`: drops "path.<keep>", moves "path.<i-1>" to "path.<i>" from keep down to 2 and
/// `path` itself to "path.1". With keep 0 the file is only removed. Failures are logged; missing files are
/// no failure.
void rotateGenerations(const std::string& path, int keep);

}  // namespace sa
