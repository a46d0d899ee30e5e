#include "Collector.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "CollectorLog.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace collector {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS};

// The handler's view of the one collector of the process.
std::atomic<int> gWakeFd{-1};
std::atomic<int> gSignal{0};
void (*gCrashHook)() = nullptr;

/// Waits up to `ms` for `flag`, in steps of 10 ms.
bool waitFor(const std::atomic<bool>& flag, int ms) {
    for (int waited = 0; !flag.load() && waited < ms; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag.load();
}

/// Ends a thread: joined when it has ended, else woken by SIGUSR1 and joined.
void endThread(pthread_t& thread, const std::atomic<bool>& ended) {
    if (thread == pthread_t{}) {
        return;
    }
    if (!ended.load()) {
        pub_util_kill_thread(&thread);
    }
    if (thread != pthread_t{}) {
        pthread_join(thread, nullptr);
        thread = pthread_t{};
    }
}

}  // namespace

Collector::Collector(const char* pidFile, const char* name) : mPidFile(pidFile), mName(name) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        mWakeRead.reset(fds[0]);
        mWakeWrite.reset(fds[1]);
    }
    gWakeFd = mWakeWrite.get();
}

Collector::~Collector() {
    stopThreads();
    gWakeFd = -1;
    destroyRingBuf(&mRing);
}

bool Collector::anotherInstanceRuns() const {
    int isRun = 0;
    int pid = 0;
    pub_util_get_pid_and_check_run(mPidFile, mName, &isRun, &pid);
    CLOG("pid_file_check. old pid:%d; current pid:%d\r\n", pid, getpid());
    if (isRun != 1 || pid == getpid()) {
        return false;
    }
    printf("%s already run. Please kill it, and then rerun it.\r\n", mName);
    fflush(stdout);
    CLOGE("%s already run. Please kill it, and then rerun it.\r\n", mName);
    return true;
}

int Collector::writePidFile() const {
    const int ret = pub_util_write_pid_file(mPidFile);
    CLOG("pid_file_create=> %s pid:%d; ret=%ld \r\n", mPidFile, getpid(), static_cast<long>(ret));
    CLOG("PID of %s: %d", mName, getpid());
    return ret;
}

void Collector::removePidFile() const {
    if (unlink(mPidFile) != 0 && errno != ENOENT) {
        CLOGE("remove file(%s) error:%d-%s \n", mPidFile, errno, strerror(errno));
        return;
    }
    CLOG("pid_file_delete success\n");
}

void Collector::onSignal(int signo) {
    for (const int crash : kCrashSignals) {
        if (signo == crash) {
            if (gCrashHook != nullptr) {
                gCrashHook();
            }
            signal(signo, SIG_DFL);
            raise(signo);
            return;
        }
    }
    int none = 0;
    if (!gSignal.compare_exchange_strong(none, signo)) {
        return;  // a stop is under way already
    }
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(StopCause::Signal);
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
}

void Collector::installSignals(void (*crashHook)()) {
    gCrashHook = crashHook;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (const int signo : kStopSignals) {
        sigaction(signo, &sa, nullptr);
    }
    // A fault in the handler itself ends the process at once instead of looping.
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (const int signo : kCrashSignals) {
        sigaction(signo, &sa, nullptr);
    }
}

int Collector::stopSignal() const {
    return gSignal.load();
}

int Collector::openDevice(const char* path, int extraFlags, long tries, long intervalMs) {
    CLOG("try to open device \"%s\"", path);
    int fd = -1;
    if (pub_util_try_to_open_device(&fd, path, O_RDWR | extraFlags, tries, intervalMs) != 0) {
        return qv_pex_pub::PUB_ERR_SYSCALL;
    }
    mDevice.reset(fd);
    tcflush(fd, TCIOFLUSH);
    return 0;
}

int Collector::makeRing() {
    if (initializeRingBuf(&mRing, kRingSize) != 0) {
        CLOGE("Memory malloc failed!!");
        return qv_pex_pub::PUB_ERR_NO_MEMORY;
    }
    CLOG("recv_buf buf_len:%d [%dKB]", kRingSize, kRingSize / 1024);
    return 0;
}

void* Collector::receiveThread(void* self) {
    static_cast<Collector*>(self)->receiveLoop();
    return nullptr;
}

void* Collector::saveThread(void* self) {
    static_cast<Collector*>(self)->saveLoop();
    return nullptr;
}

int Collector::startThreads(Decoder& decoder, std::function<bool()> beforeFirstRead) {
    mDecoder = &decoder;
    mBeforeFirstRead = std::move(beforeFirstRead);
    int err = pthread_create(&mReceiver, nullptr, receiveThread, this);
    if (err != 0) {
        mReceiver = pthread_t{};
        CLOGE("pthread_create() receive_thread fail: %d", err);
        return -1;
    }
    err = pthread_create(&mSaver, nullptr, saveThread, this);
    if (err != 0) {
        mSaver = pthread_t{};
        CLOGE("pthread_create() save_file_thread fail: %d", err);
        return -1;
    }
    return 0;
}

StopCause Collector::waitForStop() {
    char byte = 0;
    while (stopCause() == StopCause::None && gSignal.load() == 0) {
        const ssize_t n = read(mWakeRead.get(), &byte, 1);
        if (n < 0 && errno != EINTR) {
            break;
        }
    }
    // A signal reaches the handler without touching mCause; it counts when nothing came before it.
    int none = 0;
    mCause.compare_exchange_strong(none, static_cast<int>(StopCause::Signal));
    mRunning = false;
    return stopCause();
}

void Collector::requestStop(StopCause cause) {
    mRunning = false;
    int none = 0;
    if (mCause.compare_exchange_strong(none, static_cast<int>(cause))) {
        const char byte = static_cast<char>(cause);
        [[maybe_unused]] const ssize_t n = write(mWakeWrite.get(), &byte, 1);
    }
}

void Collector::stopThreads() {
    mRunning = false;
    endThread(mReceiver, mReceiverEnded);
    // Nothing comes in any more: the save thread ends once the decoder cannot go on with what is left.
    mInputEnded = true;
    waitFor(mSaverEnded, 1000);
    endThread(mSaver, mSaverEnded);
}

void Collector::receiveLoop() {
    pub_util_install_thread_signal();
    CLOG("start to forward dump data from device");
    if (mBeforeFirstRead && !mBeforeFirstRead()) {
        mReceiverEnded = true;
        requestStop(StopCause::Failed);
        return;
    }
    uint8_t buffer[kPiece];
    while (mRunning.load() && !pub_util_thread_stop_requested()) {
        const int room = getRingBufFreeLen(&mRing);
        if (room == 0) {
            CLOG("buff FULL ");
            waitRingBufFree(&mRing, kPiece + 1, 50);
            continue;
        }
        if (room <= kPiece && isRingBufEmpty(&mRing) == 0) {
            waitRingBufFree(&mRing, kPiece + 1, 20);
            continue;
        }
        const ssize_t n = read(mDevice.get(), buffer, static_cast<size_t>(std::min(room, kPiece)));
        if (n > 0) {
            mReceived += static_cast<uint64_t>(n);
            const int stored = writeRingBuf(&mRing, buffer, static_cast<int>(n));
            if (stored < n) {
                CLOGE("to gDataRingBuf. loss data. write_len:%d, recv_len:%d", stored, static_cast<int>(n));
            }
            continue;
        }
        if (n == 0) {
            CLOG("readed empty data.");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        CLOGE("read error(rtn:%d):%d-%s", static_cast<int>(n), errno, strerror(errno));
        CLOGE("receive_data_from_comm return error(%d)", -1);
        break;
    }
    CLOG("stop to forward dump data from device");
    mReceiverEnded = true;
    requestStop(StopCause::InputEnded);
}

void Collector::saveLoop() {
    pub_util_install_thread_signal();
    CLOG("start to save data to local file");
    while (!pub_util_thread_stop_requested()) {
        const Pass pass = mDecoder->pass(mRing);
        if (pass.result == PassResult::Done) {
            requestStop(StopCause::Done);
            break;
        }
        if (pass.result == PassResult::Failed) {
            CLOGE("save_data_to_file return error(%d)", -1);
            requestStop(StopCause::Failed);
            break;
        }
        if (pass.result == PassResult::Progress) {
            continue;
        }
        if (mInputEnded.load()) {
            if (getRingBufDataLen(&mRing) < pass.needBytes) {
                break;  // drained: what is left can never be whole
            }
            continue;
        }
        // An empty ring waits longer than a part of a head; new bytes end either wait at once.
        waitRingBufData(&mRing, pass.needBytes, getRingBufDataLen(&mRing) == 0 ? 50 : 20);
    }
    CLOG("stop to save data to local file\r\n");
    mDecoder->finish();
    mSaverEnded = true;
}

}  // namespace collector
