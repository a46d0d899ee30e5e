// The device-test operations. The GPS ones run gpstest by its path, never through a shell, and keep its output
// as one line in the work folder; a gpstest that is missing or dies is a failure, not a status of echo.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HwkCancel.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "hwk.h"

namespace {

constexpr const char* kWorkDir = "/data/local/hwk";
constexpr const char* kGpsTest = "/system/bin/gpstest";
constexpr size_t kLineMax = 511;
/// How long a search looks for its satellite (gpstest's last argument), and how much longer a run may take
/// before it counts as hung and is ended.
constexpr std::chrono::seconds kSearchSeconds{5};
constexpr std::chrono::seconds kGrace{10};
constexpr auto kWaitTick = std::chrono::milliseconds(20);

std::atomic<bool> gCancelled{false};

std::string workFile(const char* name) {
    return std::string(kWorkDir) + "/" + name;
}

/// The output as one line: each run of white space one blank, none at the ends, a line feed after it.
std::string oneLine(const std::string& output) {
    std::string line;
    bool blank = false;
    for (char c : output) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            blank = !line.empty();
        } else {
            if (blank) {
                line += ' ';
                blank = false;
            }
            line += c;
        }
    }
    return line + "\n";
}

/// Keeps the line of a failed run: the empty line of a run that printed nothing, never an earlier run's file,
/// whose numbers a search would hand out.
int32_t failedRun(const std::string& path) {
    common::replaceFile(path, oneLine(""), 0644);
    return -1;
}

/// Waits for gpstest until `limit` or a cancel: its exit status as waitProgram gives it, or nullopt when it was
/// ended. It stays in our process group, so that a signal to the whole group (Ctrl-C, init stopping a
/// service) reaches it as before.
std::optional<int> waitGpsTest(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, WNOHANG)) == 0 && !gCancelled.load() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kWaitTick);
    }
    if (r == pid) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0) {
        return -errno;
    }
    kill(pid, SIGKILL);
    common::waitProgram(pid);
    return std::nullopt;
}

/// Runs gpstest with `args` and keeps its output in `file`: 0 when it ran to its end (whatever its status),
/// -1 when it could not start, was killed, outlived `limit`, or the file could not be written. A run cancelled
/// by the end of the process leaves nothing of its own behind.
int32_t runGpsTest(const std::vector<std::string>& args, const char* file, std::chrono::seconds limit) {
    const std::string path = workFile(file);
    const std::string raw = path + ".out";
    if (gCancelled.load()) {
        return -1;
    }
    std::vector<std::string> argv = {kGpsTest};
    argv.insert(argv.end(), args.begin(), args.end());
    common::SpawnOptions options;
    options.stdoutPath = raw;
    options.stdinNull = true;
    const pid_t pid = common::startProgram(argv, options);
    const std::optional<int> status = pid > 0 ? waitGpsTest(pid, limit) : std::optional<int>(pid);
    std::string output;
    const bool read = common::readFile(raw, output) == 0;
    unlink(raw.c_str());
    if (gCancelled.load()) {
        return -1;
    }
    if (!status) {
        printf("gpstest did not end within %lld s: ended\n", static_cast<long long>(limit.count()));
        return failedRun(path);
    }
    if (*status < 0 || *status >= 128 || !read) {
        return failedRun(path);
    }
    return common::replaceFile(path, oneLine(output), 0644) == 0 ? 0 : -1;
}

enum class Numbers { Found, None, BeyondInt };

/// The two leading whole numbers of a search line. A number beyond int32 is no satellite: read wrapped, it
/// could pass a test.
Numbers twoNumbers(const std::string& line, int32_t& a, int32_t& b) {
    const char* p = line.c_str();
    for (int32_t* out : {&a, &b}) {
        char* end = nullptr;
        errno = 0;
        const long long n = strtoll(p, &end, 10);
        if (end == p) {
            return Numbers::None;
        }
        if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
            return Numbers::BeyondInt;
        }
        *out = static_cast<int32_t>(n);
        p = end;
    }
    return Numbers::Found;
}

/// The first line of a file, at most kLineMax characters; false when it cannot be opened.
bool firstLine(const std::string& path, std::string& line) {
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        return false;
    }
    char buf[kLineMax + 1] = {};
    if (fgets(buf, sizeof buf, f) == nullptr) {
        buf[0] = '\0';
    }
    fclose(f);
    line = buf;
    return true;
}

// The radio has no test firmware here: these accept their arguments and report success.
int32_t accepted() {
    return 0;
}

}  // namespace

namespace hwk {

void cancelGpsRuns() {
    gCancelled.store(true);
}

}  // namespace hwk

extern "C" {

int32_t hwk_path_check(void) {
    struct stat st {};
    if (stat(kWorkDir, &st) == 0 && S_ISDIR(st.st_mode)) {
        return 0;
    }
    return mkdir(kWorkDir, 0777) == 0 ? 0 : -2;
}

int32_t hwk_wifiCheck(void) {
    printf("hwk_wifiCheck::enter!\n");
    return 0;
}

int32_t hwk_btCheck(void) {
    printf("hwk_btCheck::enter!\n");
    return 0;
}

int32_t hwk_wifiCtrl(int32_t /*flag*/) {
    return accepted();
}
int32_t hwk_btCtrl(int32_t /*flag*/) {
    return accepted();
}
int32_t hwk_TxCtrl(int32_t /*flag*/) {
    return accepted();
}
int32_t hwk_RxCtrl(int32_t /*flag*/, int32_t* /*count*/) {
    return accepted();
}
int32_t hwk_SetTxChannel(int32_t /*channel*/) {
    return accepted();
}
int32_t hwk_SetTxRate(int32_t /*rate*/) {
    return accepted();
}
int32_t hwk_SetTxPower(int32_t /*power*/) {
    return accepted();
}
int32_t hwk_SetRxChannel(int32_t /*channel*/) {
    return accepted();
}
int32_t hwk_SetRxRate(int32_t /*rate*/) {
    return accepted();
}

int32_t hwk_TxTest(int32_t flag, int16_t power, uint16_t rate, uint8_t channel) {
    hwk_path_check();
    printf("%s::flag=%d ", "hwk_TxTest", flag);
    if (flag != 1) {
        return hwk_TxCtrl(0);
    }
    hwk_SetTxChannel(channel);
    hwk_SetTxRate(rate);
    hwk_SetTxPower(power);
    return hwk_TxCtrl(1);
}

int32_t hwk_RxTest(int32_t flag, uint8_t channel, uint16_t rate, int32_t* count) {
    printf("%s::channel=%d,rate=%d ", "hwk_RxTest", channel, rate);
    int32_t received = 0;
    int32_t result;
    if (flag == 1) {
        hwk_SetRxChannel(channel);
        hwk_SetRxRate(rate);
        result = hwk_RxCtrl(1, &received);
    } else {
        result = hwk_RxCtrl(0, &received);
    }
    // A receive start passes no count.
    if (count != nullptr) {
        *count = received;
    }
    return result;
}

int32_t hwk_gpsCheck(void) {
    printf("hwk_gpsCheck::enter!\n");
    hwk_path_check();
    const int32_t status = runGpsTest({"check"}, "gps_check.txt", kGrace);
    std::string line;
    if (!firstLine(workFile("gps_check.txt"), line)) {
        return status;
    }
    return line.find("fail") != std::string::npos ? -1 : status;
}

int32_t hwk_gpsCtrl(int32_t flag, int32_t svid, int32_t* first, int32_t* second) {
    printf("hwk_gpsCtrl::flag=%d\n", flag);
    hwk_path_check();
    if (flag == 1) {
        return runGpsTest({"start"}, "gps_start.txt", kGrace);
    }
    if (flag != 2) {
        return runGpsTest({"stop"}, "gps_stop.txt", kGrace);
    }
    int32_t status = runGpsTest({"search", std::to_string(svid), std::to_string(kSearchSeconds.count())},
                                "gps_result.txt", kSearchSeconds + kGrace);
    const std::string path = workFile("gps_result.txt");
    if (access(path.c_str(), F_OK) != 0) {
        return status;
    }
    std::string line;
    if (!firstLine(path, line)) {
        return -1;
    }
    int32_t a = 0;
    int32_t b = 0;
    const Numbers found = twoNumbers(line, a, b);
    if (found != Numbers::Found) {
        a = 0;
        b = 0;
    }
    if (found == Numbers::BeyondInt) {
        status = failedRun(path);
    }
    if (first != nullptr) {
        *first = a;
    }
    if (second != nullptr) {
        *second = b;
    }
    return status;
}

}  // extern "C"
