#pragma once
// Process utilities of the service agent: finding processes by a part of their program path, running the
// agent's fixed commands by argument vector (with retries), folders, and the waiter thread that every child
// of the agent gets.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

namespace sa {

/// The first process whose program path contains `name`; 0 in `pid` when none. 0, or -1 for an empty name.
int sa_util_get_pid(const std::string& name, pid_t* pid);

/// Whether a process whose program path contains `name` runs, and its pid. 0, or -101 for an empty name.
int util_is_process_running(const std::string& name, int* is_running, pid_t* pid);

/// 1 when a service agent other than `own_pid` runs, else 0.
int util_is_sa_running(pid_t own_pid);

/// A fixed command: a program and its arguments, standard output optionally into a file.
struct SysCommand {
    std::vector<std::string> argv;
    std::string stdoutPath;  ///< "cmd > file": truncated, created with mode 0644
    bool appendStdout = false;
};

/// Runs `command` until it ends with status 0, at most `tries` times 500 ms apart. 0, or -118.
int do_sys_command(const SysCommand& command, int tries = 5);

/// Makes one folder (mode 0777 before the umask), up to 5 tries 50 ms apart. 0, or -1 with errno set.
int sa_mkdir(const std::string& path);

/// Sleeps `ms` milliseconds; a worker thread asked to stop wakes early. False when it was asked to stop.
bool sa_sleep_ms(long ms);

/// What a waiter calls once its child has ended, before the child is reaped: the pid cannot be taken by
/// another process until then, so a controller that signals it under the same lock never hits a stranger.
using ChildEnded = std::function<void(pid_t)>;

/// Starts the detached waiter of a child (`subproc_waiter_service`): it waits for the child, logs how it
/// ended, calls `ended`, reaps it, and 200 ms later closes `fd` (a connection's pty, or nothing). Returns 0, or
/// the error of pthread_create (the descriptor is then closed at once).
int thread_create(pid_t pid, common::UniqueFd fd, ChildEnded ended = {});

}  // namespace sa
