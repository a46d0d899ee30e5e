// link-bench: what a unit's modem service and daemons cost, measured on a booted board (see run-link-bench):
// the AT round trip through rvxd to the modem and back, the data mode's throughput, and the resident memory
// and idle CPU of rvxd, kov, zor and the service agent (its log collectors running and a tool holding both of
// its ptys open). It prints one table row per figure.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPort = "/dev/TTYRVX10";  // a port that no daemon of the unit uses
constexpr int kRoundTrips = 2000;
constexpr size_t kDataBlock = 4096;
// 4194304 bytes, exactly 1024 blocks of kDataBlock, so the sender stops right at the total.
constexpr size_t kDataTotal = 4 << 20;
constexpr int kIdleSeconds = 5;
// Compared with /proc/<pid>/comm, where the kernel keeps at most 15 characters; a longer name
// would never match in full.
constexpr const char* kDaemons[] = {"rvxd", "kov", "zor", "qv-pex-sa"};
// The service agent's command pty and remote shell, which a maintenance tool holds open.
constexpr const char* kAgentPtys[] = {"/dev/ttysa0", "/dev/ttysa1"};

/// Reads from `fd` until `done(text)` holds or `timeoutMs` passes; false at the deadline.
template <class Done>
bool readUntil(int fd, std::string& text, Done done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[8192];
    // The test runs on all the text gathered so far, so an answer split over several reads is
    // still found, and text that already satisfies it returns without a read.
    while (!done(text)) {
        // Worked out anew on each pass, so that a trickle of bytes cannot stretch the wait beyond
        // the one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
            }
        }
    }
    return true;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        // A terminal may take only part of the data, so the rest goes round again.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Looks for the OK line anywhere in the text, so an echoed command before it does not matter.
bool endsInOk(const std::string& text) {
    return text.find("\r\nOK\r\n") != std::string::npos;
}

// Opening the port is not enough: it counts as ready only once an AT command is answered, and
// until then it is closed and tried again. The deadline is checked between attempts, so the last
// one may run over it by about a second. The caller owns the descriptor; -1 means that no answer
// came.
int openPort(int timeoutS) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutS);
    while (Clock::now() < deadline) {
        const int fd = open(kPort, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            std::string reply;
            if (writeAll(fd, "AT\r") && readUntil(fd, reply, endsInOk, 1000)) {
                return fd;
            }
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return -1;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void atRoundTrip(int fd) {
    std::vector<double> us;
    us.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        // Fresh for each command, so that the OK of the one before cannot satisfy the wait.
        std::string reply;
        const auto start = Clock::now();
        if (!writeAll(fd, "AT+CFUN?\r") || !readUntil(fd, reply, endsInOk, 2000)) {
            printf("| AT round trip (AT+CFUN? to the modem) | no answer after %d commands | |\n", i);
            // Stops at the first timeout, since a late answer would be taken for that of the next
            // command.
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    printf("| AT round trip (AT+CFUN? to the modem), %d commands | median %.0f us | 99th percentile %.0f us |\n",
           kRoundTrips, percentile(us, 0.5), percentile(us, 0.99));
}

void dataMode(int fd) {
    std::string reply;
    if (!writeAll(fd, "ATD*99#\r") ||
        !readUntil(
            fd, reply, [](const std::string& t) { return t.find("CONNECT") != std::string::npos; }, 5000)) {
        printf("| data mode | no CONNECT | |\n");
        return;
    }
    // The modem loops data-mode bytes back: what returns is what went out.
    const std::string block(kDataBlock, 'x');
    size_t sent = 0;
    size_t received = 0;
    const auto start = Clock::now();
    char buf[65536];
    while (received < kDataTotal) {
        // Room to write is asked for only while fewer than 65536 bytes are outstanding. Without
        // that limit a blocking write could wait on a path filled with returned bytes that this
        // same thread has yet to read. Once the window or the total is reached, poll waits for
        // input alone and does not wake for a writable port.
        pollfd p{fd, static_cast<short>(POLLIN | (sent < kDataTotal && sent - received < 65536 ? POLLOUT : 0)), 0};
        // Five seconds with neither event end the loop, and the row then says stalled.
        if (poll(&p, 1, 5000) <= 0) {
            break;
        }
        if ((p.revents & POLLOUT) != 0 && writeAll(fd, block)) {
            sent += block.size();
        }
        if ((p.revents & POLLIN) != 0) {
            const ssize_t n = read(fd, buf, sizeof(buf));
            received += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    // The rate comes from the bytes that returned, in units of a million: 4194304 bytes in 2 s
    // print as 2.1 MB/s.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    printf("| data mode, %zu KiB looped back by the modem | %.1f MB/s each way | %s |\n", kDataTotal / 1024,
           static_cast<double>(received) / seconds / 1e6, received >= kDataTotal ? "all returned" : "stalled");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the escape needs a quiet second around it
    writeAll(fd, "+++");
}

std::vector<int> pidsOf(const char* name) {
    std::vector<int> pids;
    DIR* dir = opendir("/proc");
    while (dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
        // Entries of /proc that are not processes, such as "self", give 0 and are passed over.
        const int pid = atoi(e->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
        std::string text;
        // A process may exit between the listing and this read; its name then cannot be read and
        // it is left out.
        if (std::getline(comm, text) && text == name) {
            pids.push_back(pid);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return pids;
}

// The key has to start the line and include its colon. atol skips the blanks behind it and stops
// at the unit, so "VmRSS:   1234 kB" gives 1234. Returns -1 when the file or the key is absent.
long field(int pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return atol(line.c_str() + strlen(key));
        }
    }
    return -1;
}

long cpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The last parenthesis ends the command name, which may contain spaces or parentheses of its
    // own.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return -1;
    }
    char state = 0;
    long values[13] = {};
    sscanf(stat.c_str() + paren + 2, "%c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &state, &values[0],
           &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8], &values[9],
           &values[10], &values[11], &values[12]);
    // values[0] is field 4 of the line, so fields 14 and 15 stand at indexes 10 and 11.
    return values[10] + values[11];  // utime + stime
}

/// Opens the agent's ptys as a tool does (raw, so that nothing echoes); the descriptors, or none if one never came.
std::vector<int> openAgentPtys() {
    std::vector<int> fds;
    for (const char* path : kAgentPtys) {
        int fd = -1;
        // Up to 300 tries 100 ms apart, about 30 s for each pty.
        for (int i = 0; i < 300 && fd < 0; ++i) {
            fd = open(path, O_RDWR | O_NOCTTY);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (fd < 0) {
            fprintf(stderr, "link-bench: %s never appeared\n", path);
            continue;
        }
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        fds.push_back(fd);
    }
    return fds;
}

void daemons() {
    // Opened before the first sample and closed after the last, so that the agent is measured with
    // its ptys held throughout.
    const std::vector<int> agentPtys = openAgentPtys();
    std::vector<std::pair<const char*, int>> found;
    for (const char* name : kDaemons) {
        for (const int pid : pidsOf(name)) {
            found.emplace_back(name, pid);
        }
    }
    // Runs parallel to found: before[i] belongs to found[i], and two processes of one name get a
    // row each.
    std::vector<long> before;
    for (const auto& [name, pid] : found) {
        before.push_back(cpuTicks(pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const long hz = sysconf(_SC_CLK_TCK);
    for (size_t i = 0; i < found.size(); ++i) {
        const auto& [name, pid] = found[i];
        // Ticks to seconds, then to a share of the interval: 10 ticks at 100 per second over 5 s
        // are 0.02, printed as 2.00 %.
        const double share = static_cast<double>(cpuTicks(pid) - before[i]) / static_cast<double>(hz) / kIdleSeconds;
        printf("| %s: resident memory, idle CPU over %d s | %ld KiB | %.2f %% of a core |\n", name, kIdleSeconds,
               field(pid, "status", "VmRSS:"), share * 100);
    }
    for (const int fd : agentPtys) {
        close(fd);
    }
}

}  // namespace

int main() {
    const int fd = openPort(120);
    if (fd < 0) {
        fprintf(stderr, "link-bench: %s never answered\n", kPort);
        return 1;
    }
    printf("| rvxd and the daemons of one unit | figure | |\n|---|---|---|\n");
    atRoundTrip(fd);
    dataMode(fd);
    // Closed before the idle figures are taken, so that this program no longer holds the modem
    // port during them.
    close(fd);
    // Waits up to about 30 s for zor to start. If it does not, the run goes on and the table has
    // no row for it.
    for (int i = 0; i < 300 && pidsOf("zor").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    daemons();
    return 0;
}
