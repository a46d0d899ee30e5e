#include "qv_pex_pub/pub_util.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/FileIo.h"
#include "common/SerialLine.h"
#include "pub_log.h"
#include "qv_pex_pub/pub_cfg.h"
#include "qv_pex_pub/pub_status.h"

using namespace qv_pex_pub;

const pub_util_signal_row pub_util_signal_table[34] = {
    {1, "SIGHUP"},   {2, "SIGINT"},   {3, "SIGQUIT"},    {4, "SIGILL"},   {5, "SIGTRAP"},    {6, "SIGABRT"},
    {6, "SIGIOT"},   {7, "SIGBUS"},   {8, "SIGFPE"},     {9, "SIGKILL"},  {10, "SIGUSR1"},   {11, "SIGSEGV"},
    {12, "SIGUSR2"}, {13, "SIGPIPE"}, {14, "SIGALRM"},   {15, "SIGTERM"}, {16, "SIGSTKFLT"}, {17, "SIGCHLD"},
    {18, "SIGCONT"}, {19, "SIGSTOP"}, {20, "SIGTSTP"},   {21, "SIGTTIN"}, {22, "SIGTTOU"},   {23, "SIGURG"},
    {24, "SIGXCPU"}, {25, "SIGXFSZ"}, {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"},  {29, "SIGPOLL"},
    {29, "SIGIO"},   {30, "SIGPWR"},  {31, "SIGSYS"},    {0, nullptr},
};

namespace {

// Set by the SIGUSR1 handler on the thread that it interrupts. The library is linked into the program, so
// this lies in the storage that every thread has from its creation on: the handler may be the first to
// touch it.
thread_local volatile sig_atomic_t tStopRequested = 0;

constexpr int kJoinLimitMs = 3000;

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/// Sleeps `ms`, in slices short enough that a set `stop` ends the sleep within a tenth of a second.
void sleepMsUnless(long ms, const std::atomic<bool>* stop) {
    constexpr long kSliceMs = 100;
    for (long left = ms; left > 0 && (stop == nullptr || !stop->load()); left -= kSliceMs) {
        sleepMs(left < kSliceMs ? left : kSliceMs);
    }
}

/// First word of a process's command line (ends at a zero byte or white space).
int readFirstWord(int pid, char* word, size_t size) {
    char path[80];
    snprintf(path, sizeof(path), "/proc/%d/cmdline", pid);
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        return PUB_ERR_SYSCALL;
    }
    size_t n = 0;
    int c;
    while (n + 1 < size && (c = fgetc(f)) != EOF && c != '\0' && c != ' ' && c != '\t' && c != '\n') {
        word[n++] = static_cast<char>(c);
    }
    word[n] = '\0';
    fclose(f);
    return PUB_OK;
}

}  // namespace

void pub_util_handle_thread_signal(int signo) {
    if (signo == SIGUSR1) {
        tStopRequested = 1;
        return;
    }
    // Only the async-signal-safe part: the log call is not, so an unknown signal is merely ignored.
}

void pub_util_install_thread_signal() {
    // The flag is left as it is: a stop that came before this call still counts.
    struct sigaction sa {};
    sa.sa_handler = pub_util_handle_thread_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the worker's blocking call must return
    sigaction(SIGUSR1, &sa, nullptr);
}

bool pub_util_thread_stop_requested() {
    return tStopRequested != 0;
}

bool pub_util_join_thread_within(pthread_t thread, long limit_ms) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += limit_ms / 1000;
    deadline.tv_nsec += (limit_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

int pub_util_kill_thread(pthread_t* thread) {
    PUB_ENTER();
    if (thread == nullptr || *thread == 0) {
        return PUB_OK;
    }
    if (pthread_kill(*thread, 0) == ESRCH) {
        return PUB_OK;
    }
    // The action of a signal is the whole process's: a worker that has not reached its own install yet must
    // not meet the default action, which would end the program before its shutdown.
    pub_util_install_thread_signal();
    const int err = pthread_kill(*thread, SIGUSR1);
    if (err != 0) {
        PUB_LOG("pthread_kill(): %d - %s", err, strerror(err));
        return err;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kJoinLimitMs / 1000;
    // A worker that sits in a call that SIGUSR1 cannot interrupt gets another nudge now and then.
    int joined;
    for (;;) {
        timespec step{};
        clock_gettime(CLOCK_REALTIME, &step);
        step.tv_nsec += 100 * 1000000L;
        if (step.tv_nsec >= 1000000000L) {
            step.tv_sec += 1;
            step.tv_nsec -= 1000000000L;
        }
        joined = pthread_timedjoin_np(*thread, nullptr, &step);
        if (joined != ETIMEDOUT) {
            break;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            break;
        }
        pthread_kill(*thread, SIGUSR1);
    }
    if (joined == ETIMEDOUT) {
        PUB_LOG("thread %lu did not end within %d ms", static_cast<unsigned long>(*thread), kJoinLimitMs);
    } else if (joined != 0) {
        PUB_LOG("pthread_join(): %d - %s", joined, strerror(joined));
    }
    *thread = 0;
    return PUB_OK;
}

int pub_util_set_fd_mode(int fd, int is_nonblock_mode) {
    if (fd < 0) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        PUB_SYSCALL_ERR("fcntl");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    const int wanted = is_nonblock_mode ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(fd, F_SETFL, wanted) != 0) {
        PUB_SYSCALL_ERR("fcntl");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    return PUB_OK;
}

void pub_util_raise_process_priority() {
    PUB_LOG("pub_util_raise_process_priority  entering");
    const int max = sched_get_priority_max(SCHED_FIFO);
    if (max < 0) {
        PUB_SYSCALL_ERR("sched_get_priority_max");
        return;
    }
    sched_param param{};
    param.sched_priority = max - 4;
    const int ret = sched_setscheduler(0, SCHED_FIFO, &param);
    if (ret != 0) {
        PUB_LOG("sched_setscheduler  error ret_val = %d\n", ret);
    } else {
        PUB_LOG("sched_setscheduler sched_priority = %d\n", param.sched_priority);
    }
}

const char* pub_util_get_signal_name(int signo) {
    for (const pub_util_signal_row* row = pub_util_signal_table; row->name != nullptr; ++row) {
        if (row->number == signo) {
            return row->name;
        }
    }
    return "";
}

int pub_util_get_mount_fs_info(const char* mount_point, pub_util_fs_info_st* info) {
    PUB_ENTER();
    if (mount_point == nullptr || mount_point[0] == '\0' || info == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    FILE* mounts = fopen("/proc/mounts", "re");
    if (mounts == nullptr) {
        PUB_SYSCALL_ERR("fopen");
        return PUB_ERR_NOT_HANDLED;
    }
    bool found = false;
    char line[200];
    int eof = 0;
    while (!found && !eof) {
        size_t len = 0;
        pub_cfg_get_line(mounts, line, sizeof(line), &len, &eof);
        found = strstr(line, mount_point) != nullptr;
    }
    fclose(mounts);
    if (!found) {
        PUB_LOG("file system \"%s\" has not been mounted", mount_point);
        return PUB_ERR_NOT_HANDLED;
    }
    struct statfs fs {};
    if (statfs(mount_point, &fs) != 0) {
        PUB_SYSCALL_ERR("statfs");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    const auto bsize = static_cast<uint64_t>(fs.f_bsize);
    info->total_kb = static_cast<uint32_t>(static_cast<uint64_t>(fs.f_blocks) * bsize / 1024);
    info->used_kb = static_cast<uint32_t>(static_cast<uint64_t>(fs.f_blocks - fs.f_bavail) * bsize / 1024);
    info->avail_kb = static_cast<uint32_t>(static_cast<uint64_t>(fs.f_bavail) * bsize / 1024);
    return PUB_OK;
}

const char* pub_util_serial_speed_name(long speed) {
    if (speed <= 115200) {
        return "B115200";
    }
    if (speed <= 230400) {
        return "B230400";
    }
    if (speed <= 460800) {
        return "B460800";
    }
    return "B921600";
}

int pub_util_set_serial_dev_attr(int fd, long speed) {
    if (fd < 0) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    common::SerialLine line;
    if (!line.read(fd)) {
        PUB_SYSCALL_ERR("tcgetattr");
        return PUB_ERR_FAIL;
    }
    PUB_LOG("convert speed %ld -> %s", speed, pub_util_serial_speed_name(speed));
    // Raw with hardware flow control; the character frame (size, parity, stop bits) stays as the line has it.
    common::SerialSettings settings;
    settings.input.clear = INLCR | ICRNL | IXON;
    settings.output.clear = ONLCR | OCRNL;
    settings.control.set = CRTSCTS;
    settings.local.clear = common::kAllFlags;
    settings.speed = speed <= 115200 ? B115200 : speed <= 230400 ? B230400 : speed <= 460800 ? B460800 : B921600;
    if (line.change(settings) != common::SerialStep::kNone) {
        PUB_SYSCALL_ERR("cfsetspeed");
        return PUB_ERR_FAIL;
    }
    if (!line.write(fd)) {
        PUB_SYSCALL_ERR("tcsetattr");
        return PUB_ERR_FAIL;
    }
    return PUB_OK;
}

common::SerialStep pub_util_set_pc_line(int fd, speed_t speed) {
    common::SerialSettings pcLine;
    pcLine.speed = speed;
    pcLine.input.clear = INLCR | ICRNL | IXON;
    pcLine.output.clear = OPOST;
    pcLine.local.clear = common::kAllFlags;
    return common::applySerialSettings(fd, pcLine);
}

int pub_util_get_pid_and_check_run(const char* pid_file, const char* name, int* is_run, int* pid) {
    PUB_ENTER();
    if (pid_file == nullptr || pid_file[0] == '\0' || name == nullptr || name[0] == '\0' || is_run == nullptr ||
        pid == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    *is_run = 0;
    *pid = 0;
    FILE* f = fopen(pid_file, "re");
    if (f == nullptr) {
        PUB_LOG("Open file \"%s\" fail: %d - %s", pid_file, errno, strerror(errno));
        return PUB_OK;
    }
    int number = 0;
    const int got = fscanf(f, "%d", &number);
    fclose(f);
    if (got != 1) {
        PUB_LOG("fscanf() return: %d; %d - %s", got, errno, strerror(errno));
        return PUB_OK;
    }
    char word[PATH_MAX];  // a whole path: a cut one could miss the name at its end
    if (number <= 0 || readFirstWord(number, word, sizeof(word)) != PUB_OK) {
        return PUB_OK;
    }
    if (strstr(word, name) != nullptr) {
        *is_run = 1;
        *pid = number;
    }
    return PUB_OK;
}

int pub_util_try_to_open_device(int* fd, const char* path, int flags, long tries, long interval_ms,
                                const std::atomic<bool>* stop) {
    if (fd == nullptr || path == nullptr || path[0] == '\0') {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    PUB_LOG("begin to check if can open device \"%s\"", path);
    const long total = tries < 1 ? 1 : tries;
    for (long i = 1; i <= total; ++i) {
        if (stop != nullptr && stop->load()) {
            PUB_LOG("open device \"%s\" stopped after %ld tries", path, i - 1);
            break;
        }
        PUB_LOG("(%ld/%ld)try to open device \"%s\"", i, total, path);
        const int opened = open(path, flags | O_CLOEXEC);
        if (opened >= 0) {
            PUB_LOG("open device \"%s\" successfully", path);
            *fd = opened;
            return PUB_OK;
        }
        PUB_LOG("open device \"%s\" fail: %d - %s", path, errno, strerror(errno));
        sleepMsUnless(interval_ms, stop);
    }
    PUB_ERR(PUB_ERR_SYSCALL);
    return PUB_ERR_SYSCALL;
}

int pub_util_get_cmd_line(int pid, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    memset(buffer, 0, size);
    char word[256];
    if (readFirstWord(pid, word, sizeof(word)) != PUB_OK) {
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    strncpy(buffer, word, size - 1);
    return PUB_OK;
}

int pub_util_get_process_path(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    const int ret = pub_util_get_cmd_line(getpid(), buffer, size);
    if (ret != PUB_OK) {
        return ret;
    }
    if (char* slash = strrchr(buffer, '/'); slash != nullptr) {
        *slash = '\0';
    }
    return PUB_OK;
}

int pub_util_create_pid_file(const char* name) {
    if (name == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    char path[128];
    snprintf(path, sizeof(path), "/tmp/%s.pid", name);
    const int ret = pub_util_write_pid_file(path);
    if (ret == PUB_OK) {
        PUB_LOG("PID of %s: %d", name, getpid());
    }
    return ret;
}

int pub_util_write_pid_file(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    char text[24];
    const int len = snprintf(text, sizeof(text), "%d\n", getpid());
    const int err = common::replaceFile(path, std::string_view(text, static_cast<size_t>(len)), 0644);
    if (err != 0) {
        errno = -err;
        PUB_SYSCALL_ERR("write");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    return PUB_OK;
}
