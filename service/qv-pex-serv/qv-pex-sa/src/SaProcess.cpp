#include "SaProcess.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "SaLog.h"
#include "common/ProcessByName.h"
#include "common/Program.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace sa {

using namespace qv_pex_pub;

namespace {

constexpr const char* kAgentName = "qv-pex-sa";
constexpr long kCommandRetryMs = 500;
constexpr int kMkdirTries = 5;
constexpr long kMkdirRetryMs = 50;
constexpr long kConnectionCloseDelayMs = 200;

struct Waiter {
    pid_t pid;
    common::UniqueFd fd;
    ChildEnded ended;
};

/// Waits for the child without reaping it; false when the wait failed.
bool waitForEnd(pid_t pid, siginfo_t& info) {
    for (;;) {
        info = {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void* subproc_waiter_service(void* arg) {
    std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(arg));
    const pid_t pid = waiter->pid;
    siginfo_t info{};
    const bool ended = waitForEnd(pid, info);
    SA_TRACE("p[%d] status[%d]", pid, ended ? info.si_status : -1);
    if (ended && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)) {
        SA_LOG("subproc_waiter_service Killed by signal[%d]", info.si_status);
    } else if (ended && info.si_code == CLD_EXITED) {
        SA_LOG("subproc_waiter_service Exit code[%d]", info.si_status);
    } else {
        SA_LOG("subproc_waiter_service Didn't exit!!. status[%d]", info.si_status);
    }
    if (waiter->ended) {
        waiter->ended(pid);
    }
    if (ended) {
        ::waitpid(pid, nullptr, 0);
    }
    SA_LOG("subproc_waiter_service shell exited fd[%d] pid[%d] errno[%d]", waiter->fd.get(), pid, errno);
    sa_sleep_ms(kConnectionCloseDelayMs);
    return nullptr;  // the descriptor closes with the record
}

}  // namespace

int sa_util_get_pid(const std::string& name, pid_t* pid) {
    *pid = 0;
    if (name.empty()) {
        return -1;
    }
    const std::vector<pid_t> pids = common::findProcessesByPathPart(name);
    if (!pids.empty()) {
        *pid = pids.front();
    }
    return 0;
}

int util_is_process_running(const std::string& name, int* is_running, pid_t* pid) {
    if (name.empty() || is_running == nullptr || pid == nullptr) {
        SA_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    sa_util_get_pid(name, pid);
    *is_running = *pid > 0 ? 1 : 0;
    return 0;
}

int util_is_sa_running(pid_t own_pid) {
    for (const pid_t pid : common::findProcessesByPathPart(kAgentName)) {
        if (pid != own_pid) {
            return 1;
        }
    }
    return 0;
}

int do_sys_command(const SysCommand& command, int tries) {
    const std::string line =
        common::commandLine(command.argv) + (command.stdoutPath.empty() ? "" : " > ") + command.stdoutPath;
    SA_TRACE("cmd[%s]", line.c_str());
    common::SpawnOptions options;
    options.stdinNull = true;
    options.stdoutPath = command.stdoutPath;
    options.appendStdout = command.appendStdout;
    for (int i = 1; i <= tries; ++i) {
        const int status = common::runProgram(command.argv, options);
        SA_LOG("PUB_UTIL_CALL_SYSTEM(%d, %s)", status, line.c_str());
        if (status == 0) {
            return 0;
        }
        SA_LOG("error(%d) to exec: %s", status, line.c_str());
        if (i < tries && !sa_sleep_ms(kCommandRetryMs)) {
            break;
        }
    }
    return PUB_ERR_SYSCALL;
}

int sa_mkdir(const std::string& path) {
    int ret = -1;
    for (int i = 0; i < kMkdirTries; ++i) {
        ret = ::mkdir(path.c_str(), 0777);
        if (ret == 0) {
            SA_LOG("sa_mkdir mkdir(%s) successfully", path.c_str());
            return 0;
        }
        const int err = errno;
        SA_LOG("sa_mkdir mkdir(%s) faild errno[%d] strerror[%s]", path.c_str(), err, strerror(err));
        errno = err;
        if (err == EEXIST) {
            break;
        }
        sa_sleep_ms(kMkdirRetryMs);
    }
    return ret;
}

bool sa_sleep_ms(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (pub_util_thread_stop_requested()) {
            return false;
        }
    }
    return !pub_util_thread_stop_requested();
}

int thread_create(pid_t pid, common::UniqueFd fd, ChildEnded ended) {
    auto waiter = std::make_unique<Waiter>(Waiter{pid, std::move(fd), std::move(ended)});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    const int err = pthread_create(&thread, &attr, subproc_waiter_service, waiter.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
        SA_LOG("create_subproc_thread_ex thread_create error[%d-%s]", err, strerror(err));
        return err;
    }
    SA_TRACE("thd[%d] pthread[%lu]", pid, static_cast<unsigned long>(thread));
    waiter.release();  // the thread owns it now
    return 0;
}

}  // namespace sa
