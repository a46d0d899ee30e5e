#pragma once
// Finding and signalling processes by program name, as the unit's scripts did with pgrep, pkill and killall.

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace common {

/// Pids of the processes whose program is called `name`: the kernel's process name (the first 15 characters)
/// or the base name of the first command-line argument, compared whole. The caller itself is never listed.
std::vector<pid_t> findProcesses(std::string_view name);

/// Pids, in the order of /proc, of the processes whose program path (the first command-line argument, up to a
/// blank) contains `part`, the caller's own included. Zombies, whose command line is empty, are not listed.
std::vector<pid_t> findProcessesByPathPart(std::string_view part);

/// Sends `signal` to every process that findProcesses(name) lists. Returns how many were signalled.
int signalProcesses(std::string_view name, int signal);

}  // namespace common
