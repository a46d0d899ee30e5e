// kov-link-bench: kov's forwarding from one UDP link to another, measured against a bare recv/send relay in the
// same run. Runs as a board's command (see run-kov-bench): it starts /system/bin/kov as the air unit, plays its
// modem on a pty (answering every command but the sync-state query, which it leaves to time out), and speaks to
// the camera link (127.0.0.1:15000) while listening on the link of the other daemon (127.0.0.1:15001).
//
// The relay is a process of its own (this program run with --relay): one blocking recv, one send, per datagram,
// which is the least any router can do. Both are measured in interleaved rounds, so that a machine whose speed
// drifts during the run shifts both alike, and every figure is also given as a ratio to the relay's of the same
// round. With --cpus A,B this program, kov and the relay all run on those two cores, as on the unit, where kov
// shares its cores with the other daemons.
//
// Frames are 40-byte MAVLink 2 ATTITUDE frames numbered in time_boot_ms. With --encrypted the link of the other
// daemon is configured encrypted, and the bench reads it as that daemon does, through kov's own decryption stage.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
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
constexpr int kThroughputFrames = 200000;
constexpr int kLatencyFrames = 3000;
constexpr int kRounds = 3;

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

/// The relay process: what arrives on `in` leaves on `out`, one datagram at a time, until it is killed.
[[noreturn]] void runRelay(int inPort, int outPort) {
    const int in = udpSocket(inPort, 0);
    const int out = udpSocket(0, outPort);
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = recv(in, buffer, sizeof(buffer), 0);
        if (n > 0) {
            send(out, buffer, static_cast<size_t>(n), 0);
        }
    }
}

/// A 40-byte frame from the camera (1, 100) carrying `seq`; the last field is not zero, so nothing is trimmed.
std::vector<uint8_t> frame(uint32_t seq) {
    mavlink_message_t msg;
    mavlink_msg_attitude_pack(1, 100, &msg, seq, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f);
    std::vector<uint8_t> bytes(MAVLINK_MAX_PACKET_LEN);
    bytes.resize(mavlink_msg_to_send_buffer(bytes.data(), &msg));
    return bytes;
}

/// The frame numbers in a stretch of received bytes. Frames may be joined in one datagram and, behind the
/// decryption stage, cut across its pieces, so the parser keeps its state from one call to the next.
class Numbers {
public:
    void parse(std::span<const uint8_t> data, std::vector<uint32_t>& out) {
        for (uint8_t byte : data) {
            mavlink_message_t msg{};
            mavlink_status_t st{};
            if (mavlink_frame_char_buffer(&mRx, &mStatus, byte, &msg, &st) == MAVLINK_FRAMING_OK &&
                msg.msgid == MAVLINK_MSG_ID_ATTITUDE) {
                out.push_back(mavlink_msg_attitude_get_time_boot_ms(&msg));
            }
        }
    }

private:
    mavlink_message_t mRx{};
    mavlink_status_t mStatus{};
};

/// The plain stream out of kov's decryption stage, read on the stage's consumer thread.
class Deciphered final : public runtime::CBufferObserver {
public:
    void onNotify(runtime::CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned length = 0;
        while (buffer->getReadBuffer(&region, &length) == 0 && length > 0) {
            {
                std::lock_guard lock(mMutex);
                mNumbersOf.parse({reinterpret_cast<const uint8_t*>(region), length}, mNumbers);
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
    Numbers mNumbersOf;
};

/// One way through a router: the socket the bench sends on, the one it receives on, and the router's process.
struct Path {
    const char* name;
    pid_t pid;
    int send;
    int receive;
    Numbers numbersOf{};
    Deciphered* deciphered = nullptr;
    kov::Decrypt* decrypt = nullptr;
    long datagrams = 0;  // received since the counter was last cleared

    /// Frame numbers that arrive within `timeoutMs`.
    std::vector<uint32_t> receiveSome(int timeoutMs) {
        std::vector<uint32_t> numbers;
        if (decrypt) {
            return receiveDeciphered(timeoutMs);
        }
        pollfd entry{receive, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) != 1) {
            return numbers;
        }
        // Many datagrams a call, so that the bench's own cost per datagram stays small beside the router's: the
        // relay sends a datagram per frame where kov may join several.
        static constexpr unsigned kBatch = 32;
        static uint8_t buffers[kBatch][65536];  // kov joins up to a whole write buffer into one datagram
        iovec parts[kBatch];
        mmsghdr messages[kBatch] = {};
        for (unsigned i = 0; i < kBatch; ++i) {
            parts[i] = {buffers[i], sizeof(buffers[i])};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (int n = recvmmsg(receive, messages, kBatch, MSG_DONTWAIT, nullptr); n > 0;
             n = recvmmsg(receive, messages, kBatch, MSG_DONTWAIT, nullptr)) {
            datagrams += n;
            for (int i = 0; i < n; ++i) {
                numbersOf.parse({buffers[i], messages[i].msg_len}, numbers);
            }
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
                ++datagrams;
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

/// CPU time of every thread of a process so far (user and system), in seconds.
double cpuSeconds(pid_t pid) {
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
    if (!rest || sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) {
        return -1;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// A line of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:").
long statusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib;
            status >> kib;
            return kib;
        }
        status.ignore(256, '\n');
    }
    return -1;
}

struct Throughput {
    double fps = 0;
    double cpuUsPerFrame = 0;
    double framesPerDatagram = 0;
    int lost = 0;
};

/// 64 frames in flight: a sender thread keeps the window full while this thread receives, so that the bench's
/// own cost per datagram does not set the pace.
Throughput throughput(Path& path) {
    const uint32_t first = takeNumbers(kThroughputFrames);
    std::atomic<int> received{0};
    std::atomic<bool> gaveUp{false};
    path.datagrams = 0;
    const double cpuBefore = cpuSeconds(path.pid);
    const auto start = Clock::now();
    std::thread sender([&] {
        for (int sent = 0; sent < kThroughputFrames && !gaveUp;) {
            // Sleeps while the window is full: on two cores a spinning sender would take the router's time.
            if (const int got = received.load(std::memory_order_acquire); sent - got >= kWindow) {
                received.wait(got, std::memory_order_acquire);
                continue;
            }
            auto bytes = frame(first + static_cast<uint32_t>(sent));
            send(path.send, bytes.data(), bytes.size(), 0);
            ++sent;
        }
        sendFlush(path);
    });
    while (received < kThroughputFrames) {
        auto got = path.receiveSome(1000);
        if (got.empty()) {
            break;  // a second without a frame: the rest is lost
        }
        const auto ours = [&](uint32_t seq) { return seq - first < static_cast<uint32_t>(kThroughputFrames); };
        received.fetch_add(static_cast<int>(std::count_if(got.begin(), got.end(), ours)), std::memory_order_release);
        received.notify_one();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds(path.pid) - cpuBefore;
    const int count = received.load();
    const long datagrams = path.datagrams;
    gaveUp = true;
    received.fetch_add(kWindow, std::memory_order_release);  // wakes a sender still waiting on a lost window
    received.notify_one();
    sender.join();
    while (!path.receiveSome(100).empty()) {
    }
    Throughput result;
    result.fps = count / seconds;
    result.cpuUsPerFrame = count > 0 ? cpu * 1e6 / count : 0;
    result.framesPerDatagram = datagrams > 0 ? count / static_cast<double>(datagrams) : 0;
    result.lost = kThroughputFrames - count;
    return result;
}

struct Latency {
    double medianUs = 0;
    double p99Us = 0;
    double maxGapMs = 0;
    int received = 0;
};

Latency latency(Path& path, int frames) {
    const uint32_t first = takeNumbers(frames);
    std::vector<int64_t> sentAt(static_cast<size_t>(frames), 0);
    std::vector<int64_t> delays;
    std::atomic<bool> done{false};
    Latency result;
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
                result.maxGapMs = std::max(result.maxGapMs, static_cast<double>(at - last) / 1000.0);
                last = at;
                ++result.received;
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
    if (!delays.empty()) {
        result.medianUs = static_cast<double>(delays[delays.size() / 2]);
        result.p99Us = static_cast<double>(delays[delays.size() * 99 / 100]);
    }
    return result;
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

void sendSyncQuery(int fd) {
    mavlink_message_t msg;
    char paramId[16] = "kov_master";
    char paramValue[128] = "KOV_GET_SYNC_STATE";
    mavlink_msg_param_ext_set_pack(1, 100, &msg, 1, 242, paramId, paramValue, 0);
    uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
    send(fd, bytes, mavlink_msg_to_send_buffer(bytes, &msg), 0);
}

pid_t spawn(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

/// Sends the first frames until they come out at the other end: kov's server link answers its last sender, and
/// the relay needs a moment to bind.
bool warmUp(Path& path) {
    const auto start = Clock::now();
    bool flowing = false;
    while (!flowing && Clock::now() - start < std::chrono::seconds(30)) {
        send(path.receive, "\0", 1, 0);
        auto bytes = frame(0);
        send(path.send, bytes.data(), bytes.size(), 0);
        flowing = !path.receiveSome(200).empty();
    }
    while (!path.receiveSome(300).empty()) {
    }
    return flowing;
}

/// Pins this process, and so every process and thread it starts, to the cores named in "A,B".
bool pinTo(const char* cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* at = cpus; *at;) {
        char* end = nullptr;
        const long cpu = strtol(at, &end, 10);
        if (end == at || cpu < 0 || cpu >= CPU_SETSIZE) {
            return false;
        }
        CPU_SET(static_cast<size_t>(cpu), &set);
        at = *end == ',' ? end + 1 : end;
    }
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

double ratio(double kov, double relay) {
    return relay > 0 ? kov / relay : 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Round {
    Throughput relayRate, kovRate;
    Latency relayDelay, kovDelay;
};

void printRound(int index, const Round& r) {
    printf(
        "round %d: frames/s relay %.0f, kov %.0f (%.2f); CPU per frame relay %.2f us, kov %.2f us (%.2f); "
        "frames per datagram relay %.2f, kov %.2f; lost %d and %d\n",
        index, r.relayRate.fps, r.kovRate.fps, ratio(r.kovRate.fps, r.relayRate.fps), r.relayRate.cpuUsPerFrame,
        r.kovRate.cpuUsPerFrame, ratio(r.kovRate.cpuUsPerFrame, r.relayRate.cpuUsPerFrame),
        r.relayRate.framesPerDatagram, r.kovRate.framesPerDatagram, r.relayRate.lost, r.kovRate.lost);
    printf(
        "         delay at 1000 frames/s: median relay %.0f us, kov %.0f us (%.2f); 99th percentile relay %.0f us, "
        "kov %.0f us (%.2f); received %d and %d of %d\n",
        r.relayDelay.medianUs, r.kovDelay.medianUs, ratio(r.kovDelay.medianUs, r.relayDelay.medianUs),
        r.relayDelay.p99Us, r.kovDelay.p99Us, ratio(r.kovDelay.p99Us, r.relayDelay.p99Us), r.relayDelay.received,
        r.kovDelay.received, kLatencyFrames);
}

void printSummary(const std::vector<Round>& rounds, long kovPeakKiB, long relayPeakKiB) {
    std::vector<double> fps, cpu, med, p99;
    for (const Round& r : rounds) {
        fps.push_back(ratio(r.kovRate.fps, r.relayRate.fps));
        cpu.push_back(ratio(r.kovRate.cpuUsPerFrame, r.relayRate.cpuUsPerFrame));
        med.push_back(ratio(r.kovDelay.medianUs, r.relayDelay.medianUs));
        p99.push_back(ratio(r.kovDelay.p99Us, r.relayDelay.p99Us));
    }
    printf(
        "kov as a ratio to the relay, median of %zu rounds: frames/s %.2f, CPU per frame %.2f, median delay %.2f, "
        "99th percentile %.2f\n",
        rounds.size(), median(fps), median(cpu), median(med), median(p99));
    printf("peak resident memory: kov %.1f MiB, relay %.1f MiB\n", static_cast<double>(kovPeakKiB) / 1024.0,
           static_cast<double>(relayPeakKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    bool encrypted = false;
    const char* cpus = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--relay") == 0 && i + 2 < argc) {
            runRelay(atoi(argv[i + 1]), atoi(argv[i + 2]));
        } else if (strcmp(argv[i], "--encrypted") == 0) {
            encrypted = true;
        } else if (strcmp(argv[i], "--cpus") == 0 && i + 1 < argc) {
            cpus = argv[++i];
        } else {
            fprintf(stderr, "usage: kov-link-bench [--encrypted] [--cpus A,B]\n");
            return 2;
        }
    }
    if (cpus && !pinTo(cpus)) {
        fprintf(stderr, "cannot pin to cores %s\n", cpus);
        return 1;
    }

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

    const pid_t kov = spawn({"/system/bin/kov", "--role", "master"});
    const pid_t relay = spawn({"/proc/self/exe", "--relay", std::to_string(kRelayIn), std::to_string(kRelayOut)});
    Path kovPath{"kov", kov, udpSocket(0, kKovIn), udpSocket(0, kKovOut)};
    Path relayPath{"relay", relay, udpSocket(0, kRelayIn), udpSocket(kRelayOut, 0)};
    Deciphered deciphered;
    std::unique_ptr<kov::Decrypt> decrypt;
    if (encrypted) {
        decrypt = std::make_unique<kov::Decrypt>(&deciphered, kov::Settings::LinkKeyValue);
        kovPath.deciphered = &deciphered;
        kovPath.decrypt = decrypt.get();
    }
    const auto end = [&](int status) {
        stop = true;
        modemThread.join();
        kill(kov, SIGKILL);
        kill(relay, SIGKILL);
        waitpid(kov, nullptr, 0);
        waitpid(relay, nullptr, 0);
        return status;
    };
    for (Path* path : {&kovPath, &relayPath}) {
        if (!warmUp(*path)) {
            fprintf(stderr, "%s forwards nothing\n", path->name);
            return end(1);
        }
    }

    const double idleBefore = cpuSeconds(kov);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idleCpu = cpuSeconds(kov) - idleBefore;

    printf("frames of 40 bytes, UDP to UDP on loop-back, %s, %s\n",
           encrypted ? "the outgoing link encrypted (deciphered by kov's own stage)" : "plain links",
           cpus ? (std::string("everything pinned to cores ") + cpus).c_str() : "unpinned");
    std::vector<Round> rounds;
    for (int i = 0; i < kRounds; ++i) {
        // The order alternates, so that neither router always runs on a machine warmed by the other.
        Round r;
        const bool relayFirst = i % 2 == 0;
        r.relayRate = relayFirst ? throughput(relayPath) : Throughput{};
        r.kovRate = throughput(kovPath);
        if (!relayFirst) {
            r.relayRate = throughput(relayPath);
        }
        r.relayDelay = relayFirst ? latency(relayPath, kLatencyFrames) : Latency{};
        r.kovDelay = latency(kovPath, kLatencyFrames);
        if (!relayFirst) {
            r.relayDelay = latency(relayPath, kLatencyFrames);
        }
        printRound(i + 1, r);
        rounds.push_back(r);
    }
    printSummary(rounds, statusKiB(kov, "VmHWM:"), statusKiB(relay, "VmHWM:"));
    printf("kov CPU when idle: %.2f s in 2 s\n", idleCpu);

    // A modem query that hangs for 2 s, sent on the link that carries the stream.
    sendSyncQuery(kovPath.send);
    Latency during = latency(kovPath, 2500);
    printf("during a 2 s modem query (%s): %d of 2500 frames forwarded, longest gap %.1f ms, median %.0f us\n",
           queryAt != 0 ? "the modem got it" : "the modem never got it", during.received, during.maxGapMs,
           during.medianUs);
    return end(0);
}
