#include "RemoteShell.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "SaLog.h"
#include "SaProcess.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"

namespace sa {

namespace {

constexpr size_t kRequestMax = 1023;
constexpr size_t kAckMax = 512;
constexpr const char* kShell = "/system/bin/sh";
constexpr std::string_view kShellPrefix = "shell:";
constexpr std::string_view kKill = "host:kill";

void setPath(pub_pty_st& pty, const std::string& path) {
    pty = {};
    pty.m_ptm_fd = -1;
    const size_t length = std::min(path.size(), sizeof(pty.m_pts_mapping_name_a) - 1);
    memcpy(pty.m_pts_mapping_name_a, path.data(), length);
}

}  // namespace

bool RemoteShell::open_listener() {
    setPath(mListener, mPath);
    const int ret = pub_pty_open(&mListener);
    SA_LOG("sa_listener_loop fd[%d] ret[%d]", mListener.m_ptm_fd, ret);
    return ret == 0;
}

void RemoteShell::close() {
    if (mListener.m_is_open) {
        SA_LOG("close_ptm fd[%d] symname[%s]", mListener.m_ptm_fd, mListener.m_pts_mapping_name_a);
        pub_pty_close(&mListener);
    }
}

RemoteShell::Wait RemoteShell::waitReadable(int fd, int* signal) const {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        if (fds[1].revents & POLLIN) {
            unsigned char number = 0;
            if (::read(mWakeFd, &number, 1) == 1) {
                *signal = number;
                return Wait::Woken;
            }
        }
        if (fds[0].revents != 0) {
            return Wait::Ready;  // data, or a hang-up that the read reports
        }
    }
}

RemoteShell::End RemoteShell::sa_listener_loop(int* signal) {
    if (!mListener.m_is_open && !open_listener()) {
        return End::Failure;
    }
    char request[kRequestMax + 1];
    for (;;) {
        if (waitReadable(mListener.m_ptm_fd, signal) == Wait::Woken) {
            return End::Signal;
        }
        const ssize_t got = ::read(mListener.m_ptm_fd, request, kRequestMax);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            if (errno != EIO) {
                SA_LOG("sa_listener_loop exit while");
                close();
                return End::Failure;
            }
            // The tool closed /dev/ttysa1: a fresh pty under the same name for its next open.
            close();
            if (!open_listener()) {
                return End::Failure;
            }
            SA_LOG("sa_listener_loop reopen fd[%d]", mListener.m_ptm_fd);
            continue;
        }
        request[got] = '\0';
        const std::string service(request, strnlen(request, static_cast<size_t>(got)));
        SA_LOG("sa_listener_loop size[%zd] service[%s]", got, service.c_str());
        if (service == kKill) {
            endInteractiveShells();
            SA_LOG("sa_listener_loop exit(0)");
            SA_TRACE("host:kill exit");
            return End::Kill;
        }
        bool woken = false;
        open_ptm_connection(service, signal, &woken);
        if (woken) {
            return End::Signal;
        }
    }
}

void RemoteShell::open_ptm_connection(const std::string& request, int* signal, bool* woken) {
    pub_pty_st connection{};
    connection.m_ptm_fd = -1;
    if (pub_pty_open_unpublished(&connection) != 0) {
        SA_LOG("open_ptm_connection open_ptm failed");
        return;
    }
    SA_LOG("open_ptm_connection fd1[%d]", connection.m_ptm_fd);
    const std::string_view name = connection.m_pts_name_a;
    const int put = common::writeAll(mListener.m_ptm_fd, name);
    SA_LOG("open_ptm_connection write size[%d]", put == 0 ? static_cast<int>(name.size()) : put);
    char ack[kAckMax];
    const Wait wait = waitReadable(mListener.m_ptm_fd, signal);
    const ssize_t got = wait == Wait::Ready ? ::read(mListener.m_ptm_fd, ack, sizeof(ack)) : -1;
    SA_LOG("open_ptm_connection read size[%zd]", got);
    *woken = wait == Wait::Woken;
    if (got < 0) {
        pub_pty_close(&connection);
        return;
    }
    SA_LOG("sa_listener_loop fd_pair[%d]", connection.m_ptm_fd);
    SA_LOG("handle_service fd[%d] name[%s]", connection.m_ptm_fd, request.c_str());
    int ret = -1;
    if (request.starts_with(kShellPrefix)) {
        ret = create_subproc_thread(connection, request.substr(kShellPrefix.size()));
    }
    SA_LOG("handle_service ret[%d]", ret);
    if (ret < 0) {
        pub_pty_close(&connection);
    }
}

void RemoteShell::endInteractiveShells() {
    std::lock_guard lock(mInteractive->lock);
    for (const pid_t pid : mInteractive->pids) {
        // The shell leads its own process group, which holds what it started: without job control, all of it.
        const int ret = ::killpg(pid, SIGKILL);
        SA_LOG("end interactive shell pid[%d]: %d", pid, ret);
    }
}

int RemoteShell::create_subproc_thread(pub_pty_st& connection, const std::string& command) {
    const bool interactive = command.empty();
    const std::vector<std::string> argv =
        interactive ? std::vector<std::string>{kShell, "+m", "-"} : std::vector<std::string>{kShell, "-c", command};
    common::SpawnOptions options;
    options.newSession = true;
    options.stdioFd = connection.m_ptm_fd;
    const pid_t pid = common::startProgram(argv, options);
    if (pid < 0) {
        SA_LOG("create_subprocess execl(%s) errno[%d-%s]", kShell, -pid, strerror(-pid));
        return -1;
    }
    SA_LOG("create_subprocess fd[%d] cmd[%s] arg0[%s] arg1[%s] pid[%d]", connection.m_ptm_fd, kShell, argv[1].c_str(),
           argv[2].c_str(), pid);
    const std::string oomAdj = "/proc/" + std::to_string(pid) + "/oom_adj";
    if (const int ret = common::writeSysfs(oomAdj, "0"); ret != 0) {
        SA_LOG("create_subprocess open(fdoo) error[%d-%s]", -ret, strerror(-ret));
    }
    // The connection's master now belongs to the shell's waiter, which closes it after the shell.
    common::UniqueFd master(connection.m_ptm_fd);
    connection = {};
    connection.m_ptm_fd = -1;
    ChildEnded ended;
    if (interactive) {
        std::lock_guard lock(mInteractive->lock);
        mInteractive->pids.push_back(pid);
        // Off the list before the shell is reaped, so that its pid is never signalled once it is another's.
        ended = [list = mInteractive](pid_t gone) {
            std::lock_guard held(list->lock);
            std::erase(list->pids, gone);
        };
    }
    if (thread_create(pid, std::move(master), ended) != 0) {
        // No waiter: the shell is ended and reaped here.
        if (ended) {
            ended(pid);
        }
        ::kill(pid, SIGKILL);
        common::waitProgram(pid);
        return -1;
    }
    return 0;
}

}  // namespace sa
