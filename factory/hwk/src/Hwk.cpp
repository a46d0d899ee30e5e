// The device-test operations. The GPS ones run gpstest by its path, never through a shell, and keep its output
// as one line in the work folder; a gpstest that is missing or dies is a failure, not a status of echo.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/Program.h"
#include "hwk.h"

namespace {

constexpr const char* kWorkDir = "/data/local/hwk";
constexpr const char* kGpsTest = "/system/bin/gpstest";
constexpr size_t kLineMax = 511;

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

/// Runs gpstest with `args` and keeps its output in `file`: 0 when it ran to its end (whatever its status),
/// -1 when it could not start, was killed, or the file could not be written. A failed run leaves the empty
/// line of a run that printed nothing, never an earlier run's file, whose numbers a search would hand out.
int32_t runGpsTest(const std::vector<std::string>& args, const char* file) {
    const std::string path = workFile(file);
    const std::string raw = path + ".out";
    std::vector<std::string> argv = {kGpsTest};
    argv.insert(argv.end(), args.begin(), args.end());
    common::SpawnOptions options;
    options.stdoutPath = raw;
    options.stdinNull = true;
    const int status = common::runProgram(argv, options);
    std::string output;
    const bool read = common::readFile(raw, output) == 0;
    unlink(raw.c_str());
    if (status < 0 || status >= 128 || !read) {
        common::replaceFile(path, oneLine(""), 0644);
        return -1;
    }
    return common::replaceFile(path, oneLine(output), 0644) == 0 ? 0 : -1;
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
    const int32_t status = runGpsTest({"check"}, "gps_check.txt");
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
        return runGpsTest({"start"}, "gps_start.txt");
    }
    if (flag != 2) {
        return runGpsTest({"stop"}, "gps_stop.txt");
    }
    const int32_t status = runGpsTest({"search", std::to_string(svid), "5"}, "gps_result.txt");
    const std::string path = workFile("gps_result.txt");
    if (access(path.c_str(), F_OK) != 0) {
        return status;
    }
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        return -1;
    }
    int a = 0;
    int b = 0;
    if (fscanf(f, "%d %d", &a, &b) != 2) {
        a = 0;
        b = 0;
    }
    fclose(f);
    if (first != nullptr) {
        *first = a;
    }
    if (second != nullptr) {
        *second = b;
    }
    return status;
}

}  // extern "C"
