#include "runtime/AtRdwr.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/AtLogMask.h"
#include "common/UniqueFd.h"
#include "runtime/Log.h"
#include "runtime/Options.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxKeywords = 3;
constexpr unsigned kMaxQueued = 32;
constexpr unsigned kChunkSize = 512;
constexpr int kErrorBackoffMs = 200;

/// The command that holds the channel: written, and not yet answered by its final line or its time-out.
struct Outstanding {
    bool busy = false;
    bool waiting = false;  // its caller waits for the reply
    bool complete = false;
    Clock::time_point deadline;
    uint64_t seq = 0;
    char keywords[kMaxKeywords][AT_MAX_LINE_LEN + 1] = {};
    unsigned keywords_num = 0;
    char reply[AT_MAX_REPLY_LEN + 1] = {};
    unsigned reply_len = 0;
};

struct priv_data_t {
    common::UniqueFd at_fd;
    common::UniqueFd wake;
    std::thread task;
    std::atomic<bool> is_running{false};
    event_cb_fp event_cb = nullptr;
    void* event_cb_ctx = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    unsigned queued = 0;
    Outstanding cmd;

    // Reader state: the line being assembled.
    char line[AT_MAX_LINE_LEN + 1] = {};
    unsigned line_len = 0;
};

priv_data_t* privOf(at_rdwr_t* handle) {
    return handle == nullptr ? nullptr : static_cast<priv_data_t*>(handle->priv_data);
}

void setReply(char* reply, unsigned size, const char* text) {
    if (reply != nullptr && size > 0) {
        strncpy(reply, text, size - 1);
        reply[size - 1] = '\0';
    }
}

/// Splits "a,b,c" into at most three keywords; the number found.
unsigned splitKeywords(const char* text, Outstanding& cmd) {
    unsigned count = 0;
    std::string_view rest(text);
    while (!rest.empty() && count < kMaxKeywords) {
        const size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        if (!word.empty()) {
            const size_t n = word.size() < AT_MAX_LINE_LEN ? word.size() : AT_MAX_LINE_LEN;
            memcpy(cmd.keywords[count], word.data(), n);
            cmd.keywords[count][n] = '\0';
            ++count;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return count;
}

bool isOkLine(std::string_view line) {
    return line == "OK";
}

bool isErrorLine(std::string_view line) {
    return line == "ERROR" || line.starts_with("+CME ERROR");
}

void appendReply(Outstanding& cmd, std::string_view line) {
    for (const char c : line) {
        if (cmd.reply_len >= AT_MAX_REPLY_LEN) {
            break;
        }
        cmd.reply[cmd.reply_len++] = c;
    }
    if (cmd.reply_len < AT_MAX_REPLY_LEN) {
        cmd.reply[cmd.reply_len++] = '\n';
    }
    cmd.reply[cmd.reply_len] = '\0';
}

/// True when the line belongs to the outstanding command (and so is no report).
bool takeLine(priv_data_t* priv, std::string_view line) {
    std::lock_guard lock(priv->mutex);
    Outstanding& cmd = priv->cmd;
    if (!cmd.busy || cmd.complete) {
        return false;  // nobody's reply
    }
    const bool ok = isOkLine(line);
    const bool awaitsOk = cmd.keywords_num == 1 && strcmp(cmd.keywords[0], "OK") == 0;
    if (ok && cmd.waiting && !awaitsOk && cmd.reply_len == 0) {
        // A query's reply starts with its header: a bare OK before it ends an earlier, abandoned command.
        return false;
    }
    if (ok || isErrorLine(line)) {
        if (!cmd.waiting) {
            cmd.busy = false;  // a setting's answer: the channel is free again
        } else {
            if (ok && awaitsOk) {
                cmd.reply_len = 0;
                appendReply(cmd, "OK");
            } else if (!ok) {
                appendReply(cmd, line);
            }
            cmd.complete = true;
        }
        priv->changed.notify_all();
        return true;
    }
    if (cmd.waiting) {
        for (unsigned k = 0; k < cmd.keywords_num; ++k) {
            if (line.starts_with(cmd.keywords[k])) {
                appendReply(cmd, line);
                return true;
            }
        }
    }
    return false;
}

void handleLine(priv_data_t* priv) {
    const std::string_view line(priv->line, priv->line_len);
    if (log_is_enabled(LOG_LEVEL_DBG)) {
        // Logged as whole lines, not as the reads they came in: a secret split across two reads is still hidden.
        LOGD("recv_total=%d [%s]", static_cast<int>(line.size()), common::maskAtText(line).c_str());
    }
    if (!takeLine(priv, line) && priv->event_cb != nullptr) {
        priv->event_cb(priv->line, priv->event_cb_ctx);
    }
}

/// Assembles whole lines from one chunk; a line may span chunks, is kept to 255 characters and may carry the zero
/// byte that some AT servers send after a reply.
void splitChunk(priv_data_t* priv, const char* chunk, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = chunk[i];
        if (c == '\r' || c == '\n') {
            if (priv->line_len > 0) {
                priv->line[priv->line_len] = '\0';
                handleLine(priv);
                priv->line_len = 0;
            }
        } else if (c != '\0' && priv->line_len < AT_MAX_LINE_LEN) {
            priv->line[priv->line_len++] = c;
        }
    }
}

bool pauseReader(priv_data_t* priv, int ms) {
    pollfd wake{priv->wake.get(), POLLIN, 0};
    poll(&wake, 1, ms);
    return priv->is_running;
}

void task_handler(priv_data_t* priv) {
    char chunk[kChunkSize];
    int lastError = 0;
    pollfd fds[2] = {{priv->at_fd.get(), POLLIN, 0}, {priv->wake.get(), POLLIN, 0}};
    while (priv->is_running) {
        if (poll(fds, 2, -1) <= 0 || !priv->is_running) {
            continue;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t count = read(priv->at_fd.get(), chunk, sizeof(chunk));
        if (count > 0) {
            lastError = 0;
            splitChunk(priv, chunk, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A hung-up terminal fails (or reads nothing) at once, again and again: log it once and pause.
        const int err = count < 0 ? errno : EPIPE;
        if (err != lastError) {
            LOGW("Failed to call read! err:%s", strerror(err));
            lastError = err;
        }
        pauseReader(priv, kErrorBackoffMs);
    }
}

bool writeCommand(priv_data_t* priv, const char* cmd) {
    const size_t total = strlen(cmd);
    size_t done = 0;
    while (done < total) {
        const ssize_t written = write(priv->at_fd.get(), cmd + done, total - done);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            LOGW("Failed to call write! err:%s", strerror(errno));
            return false;
        }
        done += static_cast<size_t>(written);
    }
    if (log_is_enabled(LOG_LEVEL_DBG)) {
        // Logged once, whole and without its line end, however many writes it took.
        std::string_view shown(cmd, total);
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) {
            shown.remove_suffix(1);
        }
        LOGD("Write %d bytes command string [%s].", static_cast<int>(total), common::maskAtText(shown).c_str());
    }
    return true;
}

/// Waits until the channel is free (the previous command answered or timed out) and makes `cmd` outstanding.
/// Its sequence number, or 0 when too many commands are queued.
uint64_t acquire(priv_data_t* priv, std::unique_lock<std::mutex>& lock, const Outstanding& next) {
    // The one that holds the channel counts too: at most 32 commands are pending at once.
    if (priv->queued + (priv->cmd.busy ? 1U : 0U) >= kMaxQueued) {
        return 0;
    }
    ++priv->queued;
    Outstanding& cmd = priv->cmd;
    while (cmd.busy) {
        if (cmd.waiting && cmd.complete) {
            priv->changed.wait(lock);  // answered: its caller is taking the reply
        } else if (Clock::now() >= cmd.deadline) {
            cmd.busy = false;  // its answer is lost; a late one is nobody's reply
        } else {
            priv->changed.wait_until(lock, cmd.deadline);
        }
    }
    --priv->queued;
    const uint64_t seq = cmd.seq + 1;
    cmd = next;
    cmd.seq = seq;
    cmd.busy = true;
    cmd.deadline = Clock::now() + std::chrono::milliseconds(AT_REPLY_TIMEOUT_MS);
    return seq;
}

void release(priv_data_t* priv, uint64_t seq) {
    if (priv->cmd.seq == seq) {
        priv->cmd.busy = false;
        priv->changed.notify_all();
    }
}

int at_send_cmd(at_rdwr_t* handle, const char* cmd, char* reply, unsigned size) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    if (cmd == nullptr) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    Outstanding next;
    if (reply != nullptr && size > 0 && reply[0] != '\0') {
        next.keywords_num = splitKeywords(reply, next);
    }
    next.waiting = next.keywords_num > 0;

    std::unique_lock lock(priv->mutex);
    const uint64_t seq = acquire(priv, lock, next);
    if (seq == 0) {
        LOGW("Reply keywords list is full now!");
        return -7;
    }
    lock.unlock();
    const bool written = writeCommand(priv, cmd);
    lock.lock();
    if (!written) {
        release(priv, seq);
        setReply(reply, size, "ERROR");
        return -1;
    }
    if (!next.waiting) {
        setReply(reply, size, "OK");
        return 0;
    }
    Outstanding& own = priv->cmd;
    priv->changed.wait_until(lock, own.deadline, [&] { return own.seq != seq || own.complete; });
    if (own.seq == seq && own.complete) {
        setReply(reply, size, own.reply_len > 0 ? own.reply : "OK");
        release(priv, seq);
        return 0;
    }
    release(priv, seq);
    setReply(reply, size, "ERROR");
    return -6;
}

int at_close(at_rdwr_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    priv->is_running = false;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(priv->wake.get(), &one, sizeof(one));
    if (priv->task.joinable()) {
        priv->task.join();
    }
    delete priv;
    delete handle;
    return 0;
}

void waitForDevice(const char* dev_name) {
    struct stat st {};
    while (stat(dev_name, &st) != 0) {
        LOGD("%s is NOT exist!\n", dev_name);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

at_rdwr_t* at_rdwr_open(const char* dev_name, event_cb_fp event_cb, void* ctx) {
    if (dev_name == nullptr || event_cb == nullptr) {
        LOGW("Invalid input parameters!");
        return nullptr;
    }
    if (runtime::options().atWaitForDevice) {
        waitForDevice(dev_name);
    }
    auto* priv = new priv_data_t;
    priv->event_cb = event_cb;
    priv->event_cb_ctx = ctx;
    // No controlling terminal, and closed across exec: programs the daemon starts must not keep the port.
    priv->at_fd.reset(open(dev_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    priv->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!priv->at_fd || !priv->wake) {
        LOGW("Failed to open device %s!", dev_name);
        delete priv;
        return nullptr;
    }
    priv->is_running = true;
    priv->task = std::thread(task_handler, priv);
    return new at_rdwr_t{&at_send_cmd, &at_close, priv};
}
