#include "Collector.h"

#include <fcntl.h>
#include <poll.h>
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
// Every wait also looks at the stop flag this often, so that a stop ends it even without the stop pipe.
constexpr int kStopCheckMs = 500;

// The handler's view of the one collector of the process. A lock-free atomic store and write() are all that
// the handler does.
std::atomic<int> gStopFd{-1};
std::atomic<int> gSignal{0};
std::atomic<bool> gStop{false};
void (*gCrashHook)() = nullptr;

void wakeStopPipe() {
    const int fd = gStopFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
}

void join(pthread_t& thread) {
    if (thread != pthread_t{}) {
        pthread_join(thread, nullptr);
        thread = pthread_t{};
    }
}

}  // namespace

Collector::Collector(const char* pidFile, const char* name) : mPidFile(pidFile), mName(name) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        mStopRead.reset(fds[0]);
        mStopWrite.reset(fds[1]);
    }
    gStop = false;
    gSignal = 0;
    gStopFd = mStopWrite.get();
}

Collector::~Collector() {
    stopThreads();
    gStopFd = -1;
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
    gStop = true;
    wakeStopPipe();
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

int Collector::openDevice(const char* path, long tries, long intervalMs) {
    common::UniqueFd fd;
    if (openOther(path, tries, intervalMs, fd) != 0) {
        return qv_pex_pub::PUB_ERR_SYSCALL;
    }
    tcflush(fd.get(), TCIOFLUSH);
    // Reads wait in poll beside the stop pipe; a write that the device cannot take now must not block.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    mDevice = std::move(fd);
    return 0;
}

int Collector::openOther(const char* path, long tries, long intervalMs, common::UniqueFd& out) const {
    CLOG("try to open device \"%s\"", path);
    // Never the controlling terminal: under init a service has none yet, so the first terminal it opened would
    // become its own, and a hang-up of it would kill the service before it could end in order.
    int fd = -1;
    if (pub_util_try_to_open_device(&fd, path, O_RDWR | O_NOCTTY, tries, intervalMs, &gStop) != 0) {
        return qv_pex_pub::PUB_ERR_SYSCALL;
    }
    out.reset(fd);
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

bool Collector::running() const {
    return !gStop.load();
}

void Collector::markStop(StopCause cause) {
    int none = 0;
    mCause.compare_exchange_strong(none, static_cast<int>(cause));
    if (!gStop.exchange(true)) {
        wakeStopPipe();
    }
}

StopCause Collector::waitForStop() {
    pollfd stop{mStopRead.get(), POLLIN, 0};
    // Both kinds of stop set the flag before they write to the pipe.
    while (!gStop.load()) {
        if (poll(&stop, 1, kStopCheckMs) < 0 && errno != EINTR) {
            break;
        }
    }
    // A signal reaches the handler without touching mCause; it counts when nothing came before it.
    markStop(StopCause::Signal);
    return stopCause();
}

void Collector::requestStop(StopCause cause) {
    markStop(cause);
}

bool Collector::writeDevice(std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        if (gStop.load()) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = ::write(mDevice.get(), data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The modem does not read: wait for room or for the stop, whichever comes first.
        pollfd fds[2] = {{mDevice.get(), POLLOUT, 0}, {mStopRead.get(), POLLIN, 0}};
        poll(fds, 2, kStopCheckMs);
    }
    return true;
}

void Collector::stopThreads() {
    markStop(StopCause::Signal);
    join(mReceiver);
    // Nothing comes in any more: the save thread ends once the decoder cannot go on with what is left.
    mInputEnded = true;
    join(mSaver);
}

bool Collector::waitReadable(short& revents) {
    pollfd fds[2] = {{mDevice.get(), POLLIN, 0}, {mStopRead.get(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, kStopCheckMs);
        if (ready == 0) {
            if (gStop.load()) {
                return false;
            }
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            revents = POLLERR;
            return true;  // the read tells what is wrong
        }
        if (fds[1].revents != 0 || gStop.load()) {
            return false;
        }
        revents = fds[0].revents;
        return true;
    }
}

void Collector::receiveLoop() {
    CLOG("start to forward dump data from device");
    if (mBeforeFirstRead && (!running() || !mBeforeFirstRead())) {
        requestStop(StopCause::Failed);
        return;
    }
    uint8_t buffer[kPiece];
    while (running()) {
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
        short revents = 0;
        if (!waitReadable(revents)) {
            break;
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
        if (n == 0 && (revents & POLLHUP) == 0) {
            CLOG("readed empty data.");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // An error, or the end of a device that was hung up: nothing more will come.
        CLOGE("read error(rtn:%d):%d-%s", static_cast<int>(n), n == 0 ? EIO : errno,
              n == 0 ? "hung up" : strerror(errno));
        CLOGE("receive_data_from_comm return error(%d)", -1);
        break;
    }
    CLOG("stop to forward dump data from device");
    requestStop(StopCause::InputEnded);
}

void Collector::saveLoop() {
    CLOG("start to save data to local file");
    for (;;) {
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
}

}  // namespace collector
