#pragma once
// Starting programs by argument vector, without a shell: nothing in an argument can change what runs, and a
// program that cannot be started is reported as such, not as an exit status of 127.
//
// Safe from any thread: the child only calls async-signal-safe functions between fork and exec.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace common {

struct SpawnOptions {
    /// Standard output goes to this file (created with mode 0644) instead of being inherited.
    std::string stdoutPath;
    bool appendStdout = false;
    /// Standard error goes where standard output goes.
    bool stderrToStdout = false;
    /// Standard input reads /dev/null.
    bool stdinNull = false;
    /// Standard input, output and error all on this descriptor (a terminal, say), before the options above.
    int stdioFd = -1;
    /// The child leads a session and process group of its own, so that it can be signalled as a group.
    bool newSession = false;
    /// File-mode creation mask of the child, and the folder it starts in (empty: the caller's).
    std::optional<mode_t> umask;
    std::string workingDir;
    /// Credentials of the child; groups are its supplementary groups (set only with a gid).
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
};

/// Starts `argv[0]` (looked up in PATH unless it holds a '/') with `argv`. Returns the child's pid, or -errno
/// when it could not be started (ENOENT for a missing program, EACCES for one that is not executable).
pid_t startProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// Waits for a child started by startProgram. Returns its exit status 0 to 255, 128 + the signal that killed it,
/// or -errno.
int waitProgram(pid_t pid);

/// Starts a program and waits for it: its exit status as waitProgram gives it, or -errno from startProgram.
int runProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// Starts a program in the background that nobody has to wait for (it is not our child). Returns 0 once it
/// runs, or -errno when it could not be started.
int startDetached(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// `argv` as one line for logs, arguments separated by blanks.
std::string commandLine(const std::vector<std::string>& argv);

}  // namespace common
