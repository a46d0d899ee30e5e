// kov-link-bench: kov's forwarding from one UDP link to another, against a bare one-thread recv/send relay
// measured in the same run. Runs as a board's command (see run-kov-bench): it starts /system/bin/kov as the air
// unit, plays its modem on a pty (answering every command but the sync-state query, which it leaves to time out),
// and speaks to the camera link (127.0.0.1:15000) while listening on the link of the other daemon
// (127.0.0.1:15001). Frames are 40-byte MAVLink 2 ATTITUDE frames numbered in time_boot_ms. With --encrypted the
// link of the other daemon is configured encrypted, and the bench reads it as that daemon does, through kov's
// own decryption stage.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <mavlink.h>

#include "aal/security/Xcrypt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKovIn = 15000;
constexpr int kKovOut = 15001;
constexpr int kRelayIn = 15100;
constexpr int kRelayOut = 15101;
constexpr int kWindow = 64;
constexpr int kThroughputFrames = 100000;
constexpr int kLatencyFrames = 3000;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int udpSocket(int bindPort, int connectPort) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (bindPort) {
        sockaddr_in addr = loopback(bindPort);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (connectPort) {
        sockaddr_in addr = loopback(connectPort);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    return fd;
}

/// A 40-byte frame from the camera (1, 100) carrying `seq`; the last field is not zero, so nothing is trimmed.
std::vector<uint8_t> frame(uint32_t seq) {
    mavlink_message_t msg;
    mavlink_msg_attitude_pack(1, 100, &msg, seq, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f);
    std::vector<uint8_t> bytes(MAVLINK_MAX_PACKET_LEN);
    bytes.resize(mavlink_msg_to_send_buffer(bytes.data(), &msg));
    return bytes;
}

/// The frame numbers in one datagram (kov may join frames that were queued together).
void numbersIn(const uint8_t* data, ssize_t length, mavlink_message_t& rx, mavlink_status_t& status,
               std::vector<uint32_t>& out) {
    for (ssize_t i = 0; i < length; ++i) {
        mavlink_message_t msg{};
        mavlink_status_t st{};
        if (mavlink_frame_char_buffer(&rx, &status, data[i], &msg, &st) == MAVLINK_FRAMING_OK &&
            msg.msgid == MAVLINK_MSG_ID_ATTITUDE) {
            out.push_back(mavlink_msg_attitude_get_time_boot_ms(&msg));
        }
    }
}

/// The plain stream out of kov's decryption stage, read on the stage's consumer thread.
class Deciphered final : public runtime::CBufferObserver {
public:
    void onNotify(runtime::CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned length = 0;
        while (buffer->getReadBuffer(&region, &length) == 0 && length > 0) {
            {
                std::lock_guard lock(mMutex);
                numbersIn(reinterpret_cast<const uint8_t*>(region), length, mRx, mStatus, mNumbers);
            }
            mArrived.notify_all();
            buffer->readBufferDone(region, length);
        }
    }
    /// The frame numbers deciphered so far, waiting up to `timeout` for the first.
    std::vector<uint32_t> take(std::chrono::microseconds timeout) {
        std::unique_lock lock(mMutex);
        mArrived.wait_for(lock, timeout, [&] { return !mNumbers.empty(); });
        return std::exchange(mNumbers, {});
    }

private:
    std::mutex mMutex;
    std::condition_variable mArrived;
    std::vector<uint32_t> mNumbers;
    mavlink_message_t mRx{};
    mavlink_status_t mStatus{};
};

struct Path {
    const char* name;
    int send;
    int receive;
    mavlink_message_t rx{};
    mavlink_status_t status{};
    Deciphered* deciphered = nullptr;
    kov::Decrypt* decrypt = nullptr;

    /// Frame numbers that arrive within `timeoutMs`.
    std::vector<uint32_t> receiveSome(int timeoutMs) {
        std::vector<uint32_t> numbers;
        if (decrypt) {
            return receiveDeciphered(timeoutMs);
        }
        pollfd entry{receive, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) == 1) {
            uint8_t buffer[65536];
            ssize_t n = recv(receive, buffer, sizeof(buffer), 0);
            numbersIn(buffer, n, rx, status, numbers);
        }
        return numbers;
    }

    /// The same through the decryption stage: a datagram may complete no piece, or several.
    std::vector<uint32_t> receiveDeciphered(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto numbers = deciphered->take(std::chrono::microseconds(0));
            if (!numbers.empty()) {
                return numbers;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return numbers;
            }
            pollfd entry{receive, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) != 1) {
                return numbers;
            }
            // Everything that has arrived goes to the stage before waiting on its thread once.
            char buffer[65536];
            for (ssize_t n = recv(receive, buffer, sizeof(buffer), 0); n > 0;
                 n = recv(receive, buffer, sizeof(buffer), MSG_DONTWAIT)) {
                for (ssize_t at = 0; at < n;) {
                    unsigned length = static_cast<unsigned>(n - at);
                    if (decrypt->xcrypt(buffer + at, &length) != 0 && length == 0) {
                        std::this_thread::yield();  // the stage's ring is full until its consumer drains it
                    }
                    at += length;
                }
            }
            numbers = deciphered->take(std::chrono::milliseconds(5));
            if (!numbers.empty()) {
                return numbers;
            }
        }
    }
};

/// Frames sent after a run's last, uncounted (number 0), so that its end does not wait in a part-filled piece of the
/// encrypted link for frames that never come.
constexpr int kFlushFrames = 4;

void sendFlush(Path& path) {
    for (int i = 0; i < kFlushFrames; ++i) {
        auto bytes = frame(0);
        send(path.send, bytes.data(), bytes.size(), 0);
    }
}

/// Each run numbers its frames apart from every other's, so that a frame of a run before, still waiting in a
/// piece of the encrypted link, is not counted again (or given a wrong delay) by the next.
uint32_t takeNumbers(int count) {
    static_assert(kFlushFrames * 40 >= 128, "flush frames fill a piece of the encrypted link");
    static uint32_t next = 1;  // 0 is the warm-up's
    const uint32_t first = next;
    next += static_cast<uint32_t>(count);
    return first;
}

struct Throughput {
    double fps;
    int lost;
};

Throughput throughput(Path& path) {
    const uint32_t first = takeNumbers(kThroughputFrames);
    int sent = 0;
    int received = 0;
    auto start = Clock::now();
    while (received < kThroughputFrames) {
        while (sent < kThroughputFrames && sent - received < kWindow) {
            auto bytes = frame(first + static_cast<uint32_t>(sent));
            send(path.send, bytes.data(), bytes.size(), 0);
            if (++sent == kThroughputFrames) {
                sendFlush(path);
            }
        }
        auto got = path.receiveSome(1000);
        if (got.empty()) {
            break;  // a second without a frame: the rest is lost
        }
        const auto ours = [&](uint32_t seq) { return seq - first < static_cast<uint32_t>(sent); };
        received += static_cast<int>(std::count_if(got.begin(), got.end(), ours));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {received / seconds, sent - received};
}

struct Latency {
    double medianUs;
    double p99Us;
    double maxGapMs;
    int received;
};

Latency latency(Path& path, int frames) {
    const uint32_t first = takeNumbers(frames);
    std::vector<int64_t> sentAt(static_cast<size_t>(frames), 0);
    std::vector<int64_t> delays;
    std::atomic<bool> done{false};
    double maxGapMs = 0;
    int received = 0;
    std::thread receiver([&] {
        int64_t last = nowUs();
        while (!done) {
            for (uint32_t seq : path.receiveSome(100)) {
                int64_t at = nowUs();
                const uint32_t index = seq - first;
                if (index >= sentAt.size()) {
                    continue;  // a frame of another run
                }
                if (sentAt[index] != 0) {
                    delays.push_back(at - sentAt[index]);
                }
                maxGapMs = std::max(maxGapMs, static_cast<double>(at - last) / 1000.0);
                last = at;
                ++received;
            }
        }
    });
    auto next = Clock::now();
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(1);
        auto bytes = frame(first + static_cast<uint32_t>(i));
        sentAt[static_cast<size_t>(i)] = nowUs();
        send(path.send, bytes.data(), bytes.size(), 0);
    }
    sendFlush(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    receiver.join();
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        return {0.0, 0.0, maxGapMs, received};
    }
    return {static_cast<double>(delays[delays.size() / 2]), static_cast<double>(delays[delays.size() * 99 / 100]),
            maxGapMs, received};
}

void relay(int in, int out, std::atomic<bool>& stop) {
    uint8_t buffer[65536];
    while (!stop) {
        pollfd entry{in, POLLIN, 0};
        if (poll(&entry, 1, 100) == 1) {
            ssize_t n = recv(in, buffer, sizeof(buffer), 0);
            if (n > 0) {
                send(out, buffer, static_cast<size_t>(n), 0);
            }
        }
    }
}

/// The modem: "OK" to every command but the sync-state query, which it never answers.
void modem(int master, std::atomic<bool>& stop, std::atomic<int64_t>& queryAt) {
    std::string line;
    while (!stop) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 100) != 1) {
            continue;
        }
        char c;
        while (read(master, &c, 1) == 1) {
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            if (line.empty()) {
                continue;
            }
            if (line == "AT^DSYS?") {
                queryAt = nowUs();
            } else if (write(master, "\r\nOK\r\n", 6) != 6) {
                return;
            }
            line.clear();
        }
    }
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib;
            status >> kib;
            return kib;
        }
        status.ignore(256, '\n');
    }
    return -1;
}

long cpuTicks(pid_t pid) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* file = fopen(path, "r");
    if (!file) {
        return -1;
    }
    char text[1024] = {};
    size_t n = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[n] = '\0';
    // Fields 14 and 15 (user and system time) follow the command name in parentheses.
    const char* rest = strrchr(text, ')');
    long utime = 0;
    long stime = 0;
    if (rest && sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) == 2) {
        return utime + stime;
    }
    return -1;
}

void sendSyncQuery(int fd) {
    mavlink_message_t msg;
    char paramId[16] = "kov_master";
    char paramValue[128] = "KOV_GET_SYNC_STATE";
    mavlink_msg_param_ext_set_pack(1, 100, &msg, 1, 242, paramId, paramValue, 0);
    uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
    send(fd, bytes, mavlink_msg_to_send_buffer(bytes, &msg), 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool encrypted = argc > 1 && strcmp(argv[1], "--encrypted") == 0;
    int ptyMaster = -1;
    int ptySlave = -1;
    char ptyName[64];
    if (openpty(&ptyMaster, &ptySlave, ptyName, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(ptySlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(ptySlave, TCSANOW, &raw);
    tcsetattr(ptyMaster, TCSANOW, &raw);
    unlink("/dev/TTYRVX02");
    symlink(ptyName, "/dev/TTYRVX02");
    fcntl(ptyMaster, F_SETFL, O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> queryAt{0};
    std::thread modemThread(modem, ptyMaster, std::ref(stop), std::ref(queryAt));

    pid_t kov = fork();
    if (kov == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/system/bin/kov", "kov", "--role", "master", nullptr);
        _exit(127);
    }

    Path kovPath{"kov", udpSocket(0, kKovIn), udpSocket(0, kKovOut)};
    Deciphered deciphered;
    std::unique_ptr<kov::Decrypt> decrypt;
    if (encrypted) {
        decrypt = std::make_unique<kov::Decrypt>(&deciphered, kov::Settings::LinkKeyValue);
        kovPath.deciphered = &deciphered;
        kovPath.decrypt = decrypt.get();
    }
    // The receiving side speaks first: the daemon's server link answers its last sender.
    auto start = Clock::now();
    bool flowing = false;
    while (!flowing && Clock::now() - start < std::chrono::seconds(30)) {
        send(kovPath.receive, "\0", 1, 0);
        auto bytes = frame(0);
        send(kovPath.send, bytes.data(), bytes.size(), 0);
        flowing = !kovPath.receiveSome(200).empty();
    }
    if (!flowing) {
        fprintf(stderr, "kov forwards nothing\n");
        kill(kov, SIGKILL);
        return 1;
    }
    while (!kovPath.receiveSome(300).empty()) {
    }

    int relayIn = udpSocket(kRelayIn, 0);
    int relayOut = udpSocket(0, kRelayOut);
    Path relayPath{"relay", udpSocket(0, kRelayIn), udpSocket(kRelayOut, 0)};
    std::thread relayThread(relay, relayIn, relayOut, std::ref(stop));

    long idleBefore = cpuTicks(kov);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long idleTicks = cpuTicks(kov) - idleBefore;
    long rssStart = residentKiB(kov);

    Throughput relayRate = throughput(relayPath);
    Throughput kovRate = throughput(kovPath);
    long rssAfterBurst = residentKiB(kov);
    Latency relayDelay = latency(relayPath, kLatencyFrames);
    Latency kovDelay = latency(kovPath, kLatencyFrames);
    long rssAfterStream = residentKiB(kov);
    Throughput kovRate2 = throughput(kovPath);
    long rssEnd = residentKiB(kov);

    // A modem query that hangs for 2 s, sent on the link that carries the stream.
    sendSyncQuery(kovPath.send);
    Latency during = latency(kovPath, 2500);
    bool queried = queryAt != 0;

    printf("frames of 40 bytes, UDP to UDP on loop-back, %s\n",
           encrypted ? "the outgoing link encrypted (deciphered by kov's own stage)" : "plain links");
    printf("throughput, %d in flight: relay %.0f fps, kov %.0f fps (again %.0f): ratio %.2f; lost %d\n", kWindow,
           relayRate.fps, kovRate.fps, kovRate2.fps, kovRate.fps / relayRate.fps, kovRate.lost + kovRate2.lost);
    printf("median delay at 1000 fps: relay %.0f us, kov %.0f us: ratio %.1f (received %d and %d of %d)\n",
           relayDelay.medianUs, kovDelay.medianUs, kovDelay.medianUs / std::max(1.0, relayDelay.medianUs),
           relayDelay.received, kovDelay.received, kLatencyFrames);
    printf("99th-percentile delay at 1000 fps: relay %.0f us, kov %.0f us\n", relayDelay.p99Us, kovDelay.p99Us);
    printf("kov resident: %ld KiB at start, %ld after a burst, %ld after a stream, %ld at the end\n", rssStart,
           rssAfterBurst, rssAfterStream, rssEnd);
    printf("kov CPU when idle: %ld ticks in 2 s\n", idleTicks);
    printf("during a 2 s modem query (%s): %d of 2500 frames forwarded, longest gap %.1f ms, median %.0f us\n",
           queried ? "the modem got it" : "the modem never got it", during.received, during.maxGapMs, during.medianUs);

    stop = true;
    relayThread.join();
    modemThread.join();
    kill(kov, SIGKILL);
    waitpid(kov, nullptr, 0);
    return 0;
}
