#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "qv_pex_pub/pub_util.h"

namespace {

TEST(PubUtil, SignalNamesTakeTheFirstRow) {
    EXPECT_STREQ(pub_util_get_signal_name(6), "SIGABRT");
    EXPECT_STREQ(pub_util_get_signal_name(29), "SIGPOLL");
    EXPECT_STREQ(pub_util_get_signal_name(10), "SIGUSR1");
    EXPECT_STREQ(pub_util_get_signal_name(31), "SIGSYS");
    EXPECT_STREQ(pub_util_get_signal_name(0), "");
    EXPECT_STREQ(pub_util_get_signal_name(64), "");
}

TEST(PubUtil, SerialSpeedsRoundUpToASupportedOne) {
    EXPECT_STREQ(pub_util_serial_speed_name(9600), "B115200");
    EXPECT_STREQ(pub_util_serial_speed_name(115200), "B115200");
    EXPECT_STREQ(pub_util_serial_speed_name(115201), "B230400");
    EXPECT_STREQ(pub_util_serial_speed_name(460800), "B460800");
    EXPECT_STREQ(pub_util_serial_speed_name(460801), "B921600");
}

// The modem port and the PC's side of a relay are set up differently, and each keeps what the other changes.
TEST(PubUtil, ModemPortAndPcLineGetTheirOwnSettings) {
    struct Case {
        const char* name;
        int (*apply)(int fd);
        speed_t speed;
        tcflag_t inputCleared, outputCleared, outputKept, controlSet, controlKept;
    };
    const Case cases[] = {
        {"modem port", [](int fd) { return pub_util_set_serial_dev_attr(fd, 300000); }, B460800, INLCR | ICRNL | IXON,
         ONLCR | OCRNL, OPOST, CRTSCTS, 0},
        {"pc line", [](int fd) { return static_cast<int>(pub_util_set_pc_line(fd, B921600)); }, B921600,
         INLCR | ICRNL | IXON, OPOST, ONLCR, 0, CRTSCTS},
    };
    for (const Case& c : cases) {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        t.c_iflag |= INLCR | ICRNL | IXON;
        t.c_oflag |= OPOST | ONLCR | OCRNL;
        t.c_cflag = (t.c_cflag & ~CRTSCTS) | c.controlKept;
        t.c_lflag |= ICANON | ECHO | ISIG;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

        ASSERT_EQ(c.apply(slave), 0) << c.name;
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.name;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.name;
        EXPECT_EQ(t.c_iflag & c.inputCleared, 0u) << c.name;
        EXPECT_EQ(t.c_oflag & c.outputCleared, 0u) << c.name;
        EXPECT_EQ(t.c_oflag & c.outputKept, c.outputKept) << c.name;
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.controlSet | c.controlKept) << c.name;
        EXPECT_EQ(t.c_lflag, 0u) << c.name;
        close(slave);
        close(master);
    }
    EXPECT_EQ(pub_util_set_serial_dev_attr(-1, 115200), -101);
    const int notATerminal = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(notATerminal, 0);
    EXPECT_EQ(pub_util_set_serial_dev_attr(notATerminal, 115200), -1);
    EXPECT_EQ(pub_util_set_pc_line(notATerminal, B921600), common::SerialStep::kRead);
    close(notATerminal);
}

struct Worker {
    std::atomic<bool> started{false};
    std::atomic<bool> endedCleanly{false};
};

void* blockedWorker(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    pub_util_install_thread_signal();
    w->started = true;
    int fds[2];
    if (pipe(fds) != 0) {
        return nullptr;
    }
    char c;
    // Nobody writes: only the stop request ends this read.
    while (!pub_util_thread_stop_requested()) {
        if (read(fds[0], &c, 1) < 0) {
            continue;
        }
    }
    close(fds[0]);
    close(fds[1]);
    w->endedCleanly = true;
    return nullptr;
}

TEST(PubUtil, KillThreadWakesABlockedWorkerWhichEndsItself) {
    Worker w;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, blockedWorker, &w), 0);
    // Up first, so that the stop meets the worker in its blocking read.
    while (!w.started) {
        sched_yield();
    }
    EXPECT_EQ(pub_util_kill_thread(&thread), 0);
    EXPECT_EQ(thread, pthread_t{});
    EXPECT_TRUE(w.endedCleanly.load());

    pthread_t none{};
    EXPECT_EQ(pub_util_kill_thread(&none), 0);
}

/// A worker whose first line has not run yet when the stop comes: it only looks at its stop flag until the
/// stop has reached it (or a generous limit passed), and installs the handler after that.
void* lateWorker(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pub_util_thread_stop_requested() && std::chrono::steady_clock::now() < limit) {
        sched_yield();
    }
    w->started = true;
    pub_util_install_thread_signal();
    w->endedCleanly = pub_util_thread_stop_requested();
    return nullptr;
}

TEST(PubUtil, KillThreadBeforeTheWorkerInstalledItsHandlerEndsOnlyTheWorker) {
    // In a child of its own, which starts with the default action of SIGUSR1 as a program does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGUSR1, SIG_DFL);
        Worker w;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, lateWorker, &w) != 0) {
            _exit(2);
        }
        const int ret = pub_util_kill_thread(&thread);
        _exit(ret == 0 && thread == pthread_t{} && w.endedCleanly.load() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST(PubUtil, PidFileOfAnotherProgramDoesNotCountAsRunning) {
    ASSERT_EQ(pub_util_create_pid_file("pubtest"), 0);
    int isRun = -1;
    int pid = -1;
    char self[256];
    ASSERT_EQ(pub_util_get_cmd_line(getpid(), self, sizeof(self)), 0);
    const std::string name = strrchr(self, '/') ? strrchr(self, '/') + 1 : self;
    EXPECT_EQ(pub_util_get_pid_and_check_run("/tmp/pubtest.pid", name.c_str(), &isRun, &pid), 0);
    EXPECT_EQ(isRun, 1);
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(pub_util_get_pid_and_check_run("/tmp/pubtest.pid", "qv-elog", &isRun, &pid), 0);
    EXPECT_EQ(isRun, 0);
    EXPECT_EQ(pub_util_get_pid_and_check_run("/tmp/missing.pid", "x", &isRun, &pid), 0);
    EXPECT_EQ(isRun, 0);
}

TEST(PubUtil, APidFileAtAWholePathHoldsOnlyTheNewPid) {
    const char* path = "/tmp/pubtest-whole.pid";
    FILE* old = fopen(path, "w");
    ASSERT_NE(old, nullptr);
    fputs("123456789012\n", old);  // longer than the new content: nothing of it may stay
    fclose(old);
    ASSERT_EQ(pub_util_write_pid_file(path), 0);
    char text[32] = {};
    FILE* f = fopen(path, "r");
    ASSERT_NE(f, nullptr);
    const size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(text, n), std::to_string(getpid()) + "\n");
    EXPECT_EQ(pub_util_write_pid_file(nullptr), -101);
    EXPECT_EQ(pub_util_write_pid_file(""), -101);
    EXPECT_EQ(pub_util_write_pid_file("/missing-dir/x.pid"), -118);
}

TEST(PubUtil, OpenDeviceTriesAtLeastOnce) {
    int fd = -1;
    EXPECT_EQ(pub_util_try_to_open_device(&fd, "/dev/missing", O_RDONLY, 0, 1), -118);
    EXPECT_EQ(pub_util_try_to_open_device(&fd, "/dev/null", O_RDONLY, 0, 1), 0);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST(PubUtil, OpenDeviceGivesUpOnceItsStopFlagIsSet) {
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    int fd = -1;
    // An hour of tries ends with the flag; the device that is there now is not opened any more.
    EXPECT_EQ(pub_util_try_to_open_device(&fd, "/dev/missing", O_RDONLY, 3600, 1000, &stop), -118);
    stopper.join();
    EXPECT_EQ(pub_util_try_to_open_device(&fd, "/dev/null", O_RDONLY, 1, 1, &stop), -118);
    EXPECT_EQ(fd, -1);
}

}  // namespace
