#pragma once
// AT text as it may appear in a log: the access password (the argument of a DAPI command and the value of a DAPI
// reply, in any letter case) is replaced, so no log line shows it.

#include <cstddef>

namespace runtime {

/// Copies `text` into `out` (at most `size` - 1 characters) with the password hidden; line ends become spaces.
const char* atLogText(const char* text, char* out, size_t size);

}  // namespace runtime
