#include "DumpConfig.h"

#include <cutils/properties.h>
#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CollectorLog.h"

namespace qv_dump {

namespace {

constexpr const char* kVersion = "qv-dump v1.0.14 2016-2-3";
constexpr const char* kTimeoutProperty = "persist.dump.timeout.times";
constexpr uint32_t kLeastTimeoutMs = 15000;
constexpr size_t kMaxLogPath = 259;
constexpr size_t kMaxSubPath = 298;
constexpr size_t kMaxDevName = 159;
constexpr size_t kMaxAppPath = 511;
constexpr const char* kDefaultFolder = "log-modem";

long number(const char* text) {
    return strtol(text, nullptr, 10);
}

uint8_t low8(const char* text) {
    return static_cast<uint8_t>(static_cast<unsigned long>(number(text)) & 0xFFU);
}

}  // namespace

void printUsage(const char* program) {
    printf("version %s\nUsage: %s <path of the config file>\n", kVersion, program);
    printf(
        "version %s\nUsage: %s [OPTION]\n"
        "  -o <path of the output file>     dump-output path \n"
        "  -n<device name>     communicate device name with CP \n"
        "  -l<enable dump info>     enable output dump inf(1 or 0) \n"
        "  -r<enable reset modem>     enable reset modem(1 or 0) \n"
        "  -b<baud rate>     serial comm's baud rate \n"
        "  -k<dump kind>    dump kind(1 or 2) \n"
        "  -h                            Display this help and exit.\n\n",
        kVersion, program);
    fflush(stdout);
}

ParseResult parseOptions(int argc, char** argv, DumpConfig& config) {
    optind = 1;
    int option;
    while ((option = getopt(argc, argv, "i:o:t:n:l:r:m:d:s:p:b:k:h")) != -1) {
        switch (option) {
            case 'o':
                config.logPath.assign(optarg, strnlen(optarg, kMaxLogPath));
                CLOG("set dump-output path(%s).\r\n", config.logPath.c_str());
                break;
            case 'n':
                config.devName.assign(optarg, strnlen(optarg, kMaxDevName));
                CLOG("set device name(%s).\r\n", config.devName.c_str());
                break;
            case 't':
                config.devType = low8(optarg);
                CLOG("set device type(%d).\r\n", config.devType);
                break;
            case 'l':
                config.logEnable = low8(optarg);
                CLOG("set enable output dump info(%d).\r\n", config.logEnable);
                break;
            case 'r':
                config.resetEnable = low8(optarg);
                CLOG("set enable reset modem flag(%d).\r\n", config.resetEnable);
                break;
            case 'm':
                config.moreLog = low8(optarg);
                CLOG("set enable to output more internal log(%d).\r\n", config.moreLog);
                break;
            case 'd':
                config.dataBits = low8(optarg);
                CLOG("set serial comm's data bits(%d).\r\n", config.dataBits);
                break;
            case 's':
                config.stopBits = low8(optarg);
                CLOG("set serial comm's stop bits(%d).\r\n", config.stopBits);
                break;
            case 'p':
            case 'b':  // the usage text names -b the baud rate
                config.baudRate = static_cast<int32_t>(number(optarg));
                CLOG("set serial comm's baud rate(%d).\r\n", config.baudRate);
                break;
            case 'k':
                config.kind = low8(optarg);
                CLOG("set dump kind(%d).\r\n", config.kind);
                break;
            case 'i':
                CLOG("set log size(%lu).\r\n", strtoul(optarg, nullptr, 10));
                break;
            default:
                return ParseResult::Usage;
        }
    }
    return ParseResult::Run;
}

bool findAppPath(std::string& appPath) {
    appPath.clear();
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) {
        CLOG("app_path:%s\r\n", appPath.c_str());
        return true;
    }
    std::string exe(path, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) {
        exe.resize(exe.size() - kDeleted.size());
    }
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        exe.resize(slash + 1);
    }
    if (exe.size() > kMaxAppPath) {
        CLOGE("app path's len(%d) is greater than buf's len(%d).\r\n", static_cast<int>(exe.size()),
              static_cast<int>(kMaxAppPath));
        CLOGE("app path's len is too big.\n");
        return false;
    }
    appPath = exe;
    CLOG("app_path:%s\r\n", appPath.c_str());
    return true;
}

uint32_t timeoutFromProperty(const char* value) {
    const unsigned long ms = strtoul(value, nullptr, 10);
    if (ms == 0) {
        return 0;
    }
    if (ms < kLeastTimeoutMs) {
        return kLeastTimeoutMs;
    }
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void readConfig(DumpConfig& config, const std::string& appPath) {
    char value[PROPERTY_VALUE_MAX];
    property_get(kTimeoutProperty, value, "15");
    config.timeoutMs = timeoutFromProperty(value);
    if (config.devName.starts_with("/dev/ttyS")) {
        config.devType = kDevSerial;
    }
    const std::string given = config.logPath;
    if (given.empty()) {
        config.logPath = appPath + kDefaultFolder;
        CLOG("will use default folder(%s) in app path(%s)", kDefaultFolder, appPath.c_str());
    } else if (given[0] == '/') {
        CLOG("The path(%s) is full path", given.c_str());
    } else if (given.find('/') != std::string::npos) {
        config.logPath = appPath + kDefaultFolder;
        CLOG("the parameter path(%s) is invalid. will use default folder(%s) in app path(%s)", given.c_str(),
             kDefaultFolder, appPath.c_str());
    } else {
        config.logPath = appPath + given;
        CLOG("The path(%s) is relative(%s) path", config.logPath.c_str(), given.c_str());
    }
    if (config.kind == kKindManual) {
        CLOG("manual dump, do not care about reset-checkbox and dump-checkbox.");
        config.logEnable = 1;
        config.resetEnable = 0;
    } else if (config.kind == kKindNoDump) {
        CLOG("donot dump log");
        config.logEnable = 0;
    }
    CLOG("end read config file \r\n");
}

bool checkLogPath(DumpConfig& config, time_t now) {
    bool ok = true;
    if (config.logPath.empty()) {
        CLOGE("log_path is null: %s.\n", config.logPath.c_str());
        ok = false;
    }
    tm local{};
    localtime_r(&now, &local);
    char suffix[40];
    snprintf(suffix, sizeof(suffix), "-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    char folder[40];
    snprintf(folder, sizeof(folder), "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    config.logPath += suffix;
    config.subPath = config.logPath + "/DUMP-" + folder;
    // A cut path would name another folder than the one that is packed and announced: refuse it whole.
    if (config.logPath.size() > kMaxLogPath || config.subPath.size() > kMaxSubPath) {
        CLOGE("log_path is too long: %s.\n", config.logPath.c_str());
        ok = false;
    }
    return ok;
}

bool checkConfig(const DumpConfig& config) {
    if (config.devName.empty()) {
        CLOGE("dump.dev.name is null.\r\n");
        return false;
    }
    if (config.logPath.empty()) {
        CLOGE("dump.dev.logpath is null.\r\n");
        return false;
    }
    if (config.kind != kKindNoDump && config.logEnable == 0 && config.resetEnable == 0) {
        CLOGE("dump or reset is disable. invalid parameter.\r\n");
        return false;
    }
    return true;
}

void logConfig(const DumpConfig& config) {
    CLOG("dump.modem.log.enable = %d", config.logEnable);
    CLOG("dump.modem.reset.enable = %d", config.resetEnable);
    CLOG("dump.log.data.info = %d", config.moreLog);
    if (config.devType == kDevSerial) {
        CLOG("dump.data.bits = %d", config.dataBits);
        CLOG("dump.stop.bits = %d", config.stopBits);
        CLOG("dump.parity.bit = %c", config.parity);
        CLOG("dump.baud.rate = %d", config.baudRate);
    }
    CLOG("dump.dev.type = %d", config.devType);
    CLOG("dump.type = %d", config.kind);
    CLOG("dump.timeout_times = %u", config.timeoutMs);
    CLOG("dump.dev.name = %s", config.devName.c_str());
    CLOG("dump.dev.logpath = %s", config.logPath.c_str());
    CLOG("dump.dev.log.sub.path = %s", config.subPath.c_str());
}

const char* versionText() {
    return kVersion;
}

}  // namespace qv_dump
