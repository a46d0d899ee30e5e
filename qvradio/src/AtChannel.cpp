#include "qvradio/at_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/AtLogMask.h"
#include "qvradio/at_device.h"

#define LOG_TAG "LMCATCMD"
#include <log/log.h>

namespace {

constexpr size_t kReceiveSize = 512;
constexpr size_t kLineMax = 255;  // a line with its leading CR LF
constexpr int kOpenTries = 20;
constexpr size_t kMaxPendingLines = 64;
constexpr std::string_view kCrLf = "\r\n";

struct Report {
    int event;
    std::string_view prefix;  // compared whole; the text starts after it and the colon that follows
};
constexpr Report kReports[] = {
    {AT_URC_ACCESS_STATE, "\r\n^DACSI"},         {AT_URC_SYNC_STATE, "\r\n^DSYSI"},
    {AT_URC_DATA_BEARER, "\r\n^DPDBSI"},         {AT_URC_MAX_POWER, "\r\n^DMPRI"},
    {AT_URC_RADIO_PARAMS, "\r\n^DRPRI"},         {AT_URC_DEVICE_INFO, "\r\n^DAOCNDI"},
    {AT_URC_EXCEPTION_INFO, "\r\n^DEXCEPTINFO"},
};

/// True when the caller's stop (when not negative) is readable.
bool stopped(int stopFd) {
    pollfd p{stopFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool isFinal(std::string_view line) {
    return line.find("\r\nOK") != std::string_view::npos || line.find("\r\nERROR") != std::string_view::npos;
}

}  // namespace

/// The channel. Senders and the reader share it through shared_ptr, so a sender that at_deinit wakes still
/// finds it whole.
struct at_channel_ctx {
    std::string path;
    at_unsolicited_cb callback = nullptr;

    std::mutex fdLock;  // the descriptor: written by senders, replaced by the reader after a read failure
    int fd = -1;
    int wakeFd = -1;  // an eventfd that at_deinit writes to end the reader's wait
    std::atomic<bool> stopping{false};
    std::atomic<bool> online{false};

    // Reader only.
    char receive[kReceiveSize] = {};
    size_t writePos = 0;
    std::thread reader;

    // Answer lines for the one sender that collects them. The sender waits in poll() on an eventfd that the
    // reader writes to after each change, so that the caller's stop can end the same wait.
    std::mutex lock;
    int senderWake = -1;
    std::deque<std::string> lines;
    bool collecting = false;
    bool lost = false;     // the channel went away while a sender collected
    bool probing = false;  // the answer to the channel's own "AT" is still to come

    std::mutex sendLock;  // one command at a time: answers carry no mark of their command

    ~at_channel_ctx() {
        for (const int event : {wakeFd, senderWake}) {
            if (event >= 0) {
                close(event);
            }
        }
        close_device(fd);
    }

    void readerLoop();
    bool takeLine(std::string& line);
    ssize_t readMore();
    bool reopen();
    void dispatch(const std::string& line);
    void abandonSender();
    void probe();
    void wakeSender();
    template <typename Ready>
    int awaitSender(std::unique_lock<std::mutex>& held, std::chrono::steady_clock::time_point deadline, int stopFd,
                    Ready ready);
};

namespace {

std::mutex gStateLock;
std::shared_ptr<at_channel_ctx> gContext;

std::shared_ptr<at_channel_ctx> current() {
    std::lock_guard<std::mutex> guard(gStateLock);
    return gContext && gContext->online ? gContext : nullptr;
}

}  // namespace

bool at_channel_ctx::takeLine(std::string& line) {
    if (writePos <= 4) {
        return false;
    }
    const std::string_view data(receive, writePos);
    const size_t start = data.find(kCrLf);
    const size_t end = start == std::string_view::npos ? start : data.find(kCrLf, start + kCrLf.size());
    if (end == std::string_view::npos) {
        if (writePos == kReceiveSize) {
            // A full buffer without a whole line: keep from the last line start on, or nothing.
            const size_t last = data.rfind(kCrLf);
            const size_t keep = last == std::string_view::npos || last == 0 ? 0 : writePos - last;
            ALOGW("receive buffer full without a line, %d bytes dropped", static_cast<int>(writePos - keep));
            memmove(receive, receive + writePos - keep, keep);
            writePos = keep;
        }
        return false;
    }
    if (end == start + kCrLf.size()) {
        // Two line ends in a row ("\r\n\r\nOK\r\n"): the second one starts the next line.
        writePos -= end;
        memmove(receive, receive + end, writePos);
        return takeLine(line);
    }
    line.assign(data.substr(start, std::min(end - start, kLineMax)));
    const size_t rest = end + kCrLf.size();
    memmove(receive, receive + rest, writePos - rest);
    writePos -= rest;
    return true;
}

ssize_t at_channel_ctx::readMore() {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = 0;
    do {
        ready = poll(p, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || stopping) {
        return -1;
    }
    const ssize_t n = read(fd, receive + writePos, kReceiveSize - writePos);
    return n < 0 && errno == EINTR ? readMore() : n;
}

void at_channel_ctx::wakeSender() {
    const uint64_t one = 1;
    if (write(senderWake, &one, sizeof(one)) < 0 && errno != EAGAIN) {
        ALOGE("wake sender failed (%s)", strerror(errno));
    }
}

// Called with `held` locked, and returns with it locked: 1 once ready(), 0 at the deadline, -1 on the stop.
// ready() is read after the wake-up is drained, so a change made meanwhile is never missed.
template <typename Ready>
int at_channel_ctx::awaitSender(std::unique_lock<std::mutex>& held, std::chrono::steady_clock::time_point deadline,
                                int stopFd, Ready ready) {
    for (;;) {
        if (ready()) {
            return 1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        held.unlock();
        // poll passes over a negative descriptor: without a stop only the answer and the deadline count.
        pollfd p[2] = {{senderWake, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(p, 2, static_cast<int>(left.count()));
        if (n > 0 && (p[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            if (read(senderWake, &count, sizeof(count)) < 0 && errno != EAGAIN) {
                ALOGE("read sender wake failed (%s)", strerror(errno));
            }
        }
        held.lock();
        if (n > 0 && (p[1].revents & POLLIN) != 0 && !ready()) {
            return -1;
        }
    }
}

void at_channel_ctx::abandonSender() {
    std::lock_guard<std::mutex> guard(lock);
    if (collecting) {
        lost = true;
    }
    wakeSender();
}

// The port goes away when rvxd restarts; it comes back on the same path. Reopen that one, with the same
// callback, so the reports keep coming to their owner.
bool at_channel_ctx::reopen() {
    {
        std::lock_guard<std::mutex> guard(fdLock);
        close_device(fd);
        fd = -1;
    }
    writePos = 0;
    for (int attempt = 1; attempt <= kOpenTries && !stopping; ++attempt) {
        // Wait first: a port that opens but fails at once again must not make this a busy loop.
        pollfd p{wakeFd, POLLIN, 0};
        poll(&p, 1, 1000);
        if (stopping) {
            break;
        }
        const int opened = access(path.c_str(), F_OK) == 0 ? open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (opened > 0) {
            std::lock_guard<std::mutex> guard(fdLock);
            fd = opened;
            return true;
        }
        ALOGW("reopen %s failed, tried %d (%s)", path.c_str(), attempt, strerror(errno));
    }
    return false;
}

// rvxd gives a port a modem channel, and with it the modem's reports, only once a command came on it: the
// channel speaks first, and its answer goes to nobody. Senders wait for that answer (or for 2 s).
void at_channel_ctx::probe() {
    static constexpr char kProbe[] = "AT\r\n";
    {
        std::lock_guard<std::mutex> guard(lock);
        probing = true;
    }
    std::lock_guard<std::mutex> guard(fdLock);
    if (write_device(fd, kProbe, sizeof(kProbe) - 1) <= 0) {
        std::lock_guard<std::mutex> g(lock);
        probing = false;
    }
}

void at_channel_ctx::dispatch(const std::string& line) {
    const std::string shown = common::maskAtText(line);
    ALOGV("Got AT: %s", shown.c_str());
    ALOGI("is_unsolicited p=%s ", shown.c_str());
    for (const Report& report : kReports) {
        if (line.compare(0, report.prefix.size(), report.prefix) == 0) {
            const size_t textStart = std::min(line.size(), report.prefix.size() + 1);
            if (callback != nullptr) {
                callback(report.event, line.c_str() + textStart, this);
            }
            return;
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    if (probing) {
        if (isFinal(line)) {
            probing = false;
            wakeSender();
        }
        return;
    }
    if (!collecting) {
        return;  // an answer nobody waits for
    }
    if (lines.size() == kMaxPendingLines) {
        lines.pop_front();
    }
    lines.push_back(line);
    wakeSender();
}

void at_channel_ctx::readerLoop() {
    std::string line;
    while (!stopping) {
        if (takeLine(line)) {
            dispatch(line);
            continue;
        }
        const ssize_t n = readMore();
        if (stopping) {
            break;
        }
        if (n > 0) {
            writePos += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            ALOGW("read_device timeout");
        } else {
            ALOGW("read_device ret_val < 0");
        }
        abandonSender();
        if (!reopen()) {
            ALOGE("readerLoop exiting...");
            online = false;
            abandonSender();
            return;
        }
        probe();
    }
}

int at_init(const char* path, at_unsolicited_cb callback, int stopFd) {
    std::shared_ptr<at_channel_ctx> stale;
    {
        std::lock_guard<std::mutex> guard(gStateLock);
        if (gContext && gContext->online) {
            ALOGI("at already inited ");
            return 0;
        }
        stale = std::move(gContext);  // a channel whose port could not be reopened
    }
    if (stale && stale->reader.joinable()) {
        if (stale->reader.get_id() == std::this_thread::get_id()) {
            stale->reader.detach();
        } else {
            stale->reader.join();
        }
    }
    const int fd = open_device(path, O_RDWR, kOpenTries, stopFd);
    if (fd < 0) {
        return -1;
    }
    auto ctx = std::make_shared<at_channel_ctx>();
    ctx->path = path;
    ctx->callback = callback;
    ctx->fd = fd;
    ctx->wakeFd = eventfd(0, EFD_CLOEXEC);
    ctx->senderWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ctx->wakeFd < 0 || ctx->senderWake < 0) {
        ALOGE("no memory error");
        return -1;
    }
    ctx->online = true;
    std::lock_guard<std::mutex> guard(gStateLock);
    if (gContext) {  // another thread made the channel meanwhile
        ALOGI("at already inited ");
        return 0;
    }
    // The thread holds the channel too, so at_deinit from one of its callbacks leaves it whole.
    ctx->reader = std::thread([raw = ctx.get(), keep = ctx] { raw->readerLoop(); });
    gContext = ctx;
    ctx->probe();
    ALOGI("at_init success");
    return 0;
}

void at_deinit() {
    std::shared_ptr<at_channel_ctx> ctx;
    {
        std::lock_guard<std::mutex> guard(gStateLock);
        ctx = std::move(gContext);
    }
    if (!ctx) {
        return;
    }
    ctx->stopping = true;
    ctx->online = false;
    const uint64_t one = 1;
    if (write(ctx->wakeFd, &one, sizeof(one)) < 0) {
        ALOGE("wake reader failed (%s)", strerror(errno));
    }
    ctx->abandonSender();
    if (ctx->reader.get_id() == std::this_thread::get_id()) {
        ctx->reader.detach();
    } else if (ctx->reader.joinable()) {
        ctx->reader.join();
    }
    {
        std::lock_guard<std::mutex> guard(ctx->fdLock);
        close_device(ctx->fd);
        ctx->fd = -1;
    }
    ALOGI("at_deinit success");
}

int send_at_sync(const char* command, size_t size, char* reply, int stopFd) {
    const std::shared_ptr<at_channel_ctx> ctx = current();
    if (!ctx) {
        ALOGE("%s: not inited!", "send_at_sync");
        return -1;
    }
    if (command == nullptr || command[0] == '\0' || reply == nullptr || size == 0) {
        ALOGE("%s: parameter error!", "send_at_sync");
        return -1;
    }
    std::lock_guard<std::mutex> turn(ctx->sendLock);
    const auto lineLimit = std::chrono::milliseconds(AT_REPLY_TIMEOUT_MS);
    {
        // Collect from before the write on: a quick answer must not slip past.
        std::unique_lock<std::mutex> guard(ctx->lock);
        const int probed = ctx->awaitSender(guard, std::chrono::steady_clock::now() + lineLimit, stopFd,
                                            [&] { return !ctx->probing || ctx->lost; });
        if (probed < 0 || stopped(stopFd)) {
            ALOGI("%s: stopped", "send_at_sync");
            return -1;
        }
        if (probed == 0) {
            ctx->probing = false;  // a port that does not answer: go on, as after any other time-out
        }
        ctx->lines.clear();
        ctx->lost = false;
        ctx->collecting = true;
    }
    ssize_t written = -1;
    {
        std::lock_guard<std::mutex> guard(ctx->fdLock);
        written = write_device(ctx->fd, command, strlen(command));
    }
    std::unique_lock<std::mutex> lk(ctx->lock);
    int result = 1;
    if (written <= 0) {
        result = -1;
    } else {
        memset(reply, 0, size);
        size_t total = 0;
        for (;;) {
            const int waited = ctx->awaitSender(lk, std::chrono::steady_clock::now() + lineLimit, stopFd,
                                                [&] { return !ctx->lines.empty() || ctx->lost; });
            if (waited < 0) {
                ALOGI("%s: stopped", "send_at_sync");
                result = -1;
                break;
            }
            if (waited == 0) {
                ALOGE("%s: wait response timeout", "send_at_sync");
                result = 1;
                break;
            }
            if (ctx->lines.empty()) {
                ALOGE("%s: channel lost", "send_at_sync");
                result = -1;
                break;
            }
            const std::string line = std::move(ctx->lines.front());
            ctx->lines.pop_front();
            if (total + line.size() < size) {
                memcpy(reply + total, line.data(), line.size());
                total += line.size();
            }
            if (isFinal(line)) {
                result = 0;
                break;
            }
        }
    }
    ctx->collecting = false;
    ctx->lines.clear();
    return result;
}

int send_at_sync_ok(const char* command, int* ok, int stopFd) {
    if (!current()) {
        ALOGE("%s: not inited!", "send_at_sync_ok");
        return -1;
    }
    if (command == nullptr || command[0] == '\0' || ok == nullptr) {
        ALOGE("%s: parameter error!", "send_at_sync_ok");
        return -2;
    }
    *ok = 0;
    char reply[255];
    const int result = send_at_sync(command, sizeof(reply), reply, stopFd);
    if (result == 0 && strstr(reply, "\r\nOK") != nullptr) {
        *ok = 1;
    }
    ALOGD("send_at_sync_ok: %d", *ok);
    return result;
}
