#pragma once
// One running instance of a program: a lock on a file that the first instance holds for its whole life. The
// kernel drops the lock with the process however it ends, so a stale file never keeps a new instance out,
// and two instances started at the same moment cannot both win, as they could by reading a pid file first.

#include <string>

#include "common/UniqueFd.h"

namespace common {

/// Takes the lock on `path` (made when missing) into `held`, and writes the caller's pid into the file for a
/// person who wants to know who holds it; keep `held` open for as long as the instance runs. Returns 0,
/// -EWOULDBLOCK when another process holds the lock, or -errno when the file cannot be opened or locked.
int lockInstance(const std::string& path, UniqueFd& held);

}  // namespace common
