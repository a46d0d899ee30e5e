#pragma once
// Finding and signalling the unit's processes by program name, for the log services (asking the log agents'
// manager to restart them, telling whether a program runs).

#include <sys/types.h>

/// Fills `pids` with the pids of the processes called `name` (at most n - 1 of them), ended by a 0.
/// 0, or -1 for an empty name or n below 2.
int find_pid_by_name(const char* name, pid_t* pids, int n);

/// Sends `signo` to every process called `name` (the caller excepted). 0, or -1 for an empty name or a failed
/// send, which ends the loop.
int kill_process_by_name(const char* name, int signo);

/// 0 when a process called `name` runs, -2 when none does, -1 for an empty name.
int isProgramRunning(const char* name);
