#include "common/Program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "common/UniqueFd.h"

namespace common {

namespace {

/// The file that execv would run for `name`, found in PATH as execvp would, in the parent: the child must
/// not allocate.
std::string resolve(const std::string& name, int& error) {
    error = 0;
    if (name.empty()) {
        error = ENOENT;
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = ::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    error = ENOENT;
    while (true) {
        const size_t colon = dirs.find(':');
        std::string candidate(dirs.substr(0, colon));
        candidate += candidate.empty() ? "" : "/";
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                error = 0;
                return candidate;
            }
        } else if (errno == EACCES) {
            error = EACCES;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

/// In the child: reports `error` to the parent through the close-on-exec pipe and ends.
[[noreturn]] void failChild(int reportFd, int error) {
    [[maybe_unused]] ssize_t n = ::write(reportFd, &error, sizeof(error));
    ::_exit(127);
}

/// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* file, char* const* argv, const SpawnOptions& options, int reportFd) {
    // A parent that takes signals through a signalfd blocks them; the program must get them as usual.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
    if (options.newSession && ::setsid() < 0) {
        failChild(reportFd, errno);
    }
    if (options.umask) {
        ::umask(*options.umask);
    }
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) {
        failChild(reportFd, errno);
    }
    if (options.stdioFd >= 0) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (::dup2(options.stdioFd, fd) < 0) {
                failChild(reportFd, errno);
            }
        }
        if (options.stdioFd > STDERR_FILENO) {
            ::close(options.stdioFd);
        }
    }
    if (options.stdinNull) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
            failChild(reportFd, errno);
        }
        if (fd != STDIN_FILENO) {
            ::close(fd);
        }
    }
    if (!options.stdoutPath.empty()) {
        const int flags = O_WRONLY | O_CREAT | (options.appendStdout ? O_APPEND : O_TRUNC);
        const int fd = ::open(options.stdoutPath.c_str(), flags, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
            failChild(reportFd, errno);
        }
        if (fd != STDOUT_FILENO) {
            ::close(fd);
        }
    }
    if (options.stderrToStdout && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        failChild(reportFd, errno);
    }
    if (options.gid) {
        if (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
            ::setresgid(*options.gid, *options.gid, *options.gid) != 0) {
            failChild(reportFd, errno);
        }
    }
    if (options.uid && ::setresuid(*options.uid, *options.uid, *options.uid) != 0) {
        failChild(reportFd, errno);
    }
    ::execv(file, argv);
    failChild(reportFd, errno);
}

/// Reads the child's report: 0 when the pipe closed empty (exec succeeded), else the errno it sent.
int readReport(int fd) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(fd, &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

struct Prepared {
    std::string file;
    std::vector<char*> argv;
};

int prepare(const std::vector<std::string>& args, Prepared& out) {
    if (args.empty()) {
        return -EINVAL;
    }
    int error = 0;
    out.file = resolve(args[0], error);
    if (error != 0) {
        return -error;
    }
    for (const std::string& arg : args) {
        out.argv.push_back(const_cast<char*>(arg.c_str()));
    }
    out.argv.push_back(nullptr);
    return 0;
}

}  // namespace

pid_t startProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
    Prepared prepared;
    if (const int ret = prepare(argv, prepared); ret != 0) {
        return ret;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -errno;
    }
    UniqueFd reader(report[0]);
    UniqueFd writer(report[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -errno;
    }
    if (pid == 0) {
        execChild(prepared.file.c_str(), prepared.argv.data(), options, writer.get());
    }
    writer.reset();
    if (const int error = readReport(reader.get()); error != 0) {
        ::waitpid(pid, nullptr, 0);
        return -error;
    }
    return pid;
}

int waitProgram(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -errno;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

int runProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
    const pid_t pid = startProgram(argv, options);
    return pid < 0 ? pid : waitProgram(pid);
}

int startDetached(const std::vector<std::string>& argv, const SpawnOptions& options) {
    Prepared prepared;
    if (const int ret = prepare(argv, prepared); ret != 0) {
        return ret;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -errno;
    }
    UniqueFd reader(report[0]);
    UniqueFd writer(report[1]);
    // The middle child ends at once, so the program is handed to the system's reaper and never becomes our
    // zombie; the report pipe still reaches us from the grandchild.
    const pid_t middle = ::fork();
    if (middle < 0) {
        return -errno;
    }
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            failChild(writer.get(), errno);
        }
        if (grandchild == 0) {
            execChild(prepared.file.c_str(), prepared.argv.data(), options, writer.get());
        }
        ::_exit(0);
    }
    writer.reset();
    const int error = readReport(reader.get());
    ::waitpid(middle, nullptr, 0);
    return -error;
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        line += line.empty() ? "" : " ";
        line += arg;
    }
    return line;
}

}  // namespace common
