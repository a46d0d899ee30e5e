#include "LocalCommands.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "LmcLog.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"
#include "qv_pex_pub/elog_switch.h"
#include "qv_pex_pub/process_lookup.h"
#include "qvradio/radioctrl.h"
#include "rvx/at_param.h"
#include "tolva/ureg.h"

namespace qv_pex_lmc {
namespace {

constexpr int kPassOn = 1;
constexpr int kDone = 0;
constexpr size_t kMaxSearch = 60;

constexpr const char* kAplogCfg = "/data/etc/aplogcfg.txt";
constexpr const char* kNetipCfg = "/data/etc/netipcfg.txt";
constexpr const char* kLogOn = "/data/local/log,I1,3,5120,I2,5,8192,I3,5,20480,I4,5,5120,I5,5,5120,I6,5,5120";
constexpr const char* kLogOff = "/data/local/log,I1,0,0,I2,0,0,I3,0,0,I4,0,0,I5,0,0,I6,0,0";
constexpr size_t kNetText = 32;
constexpr size_t kRemoteMax = 1024;

/// /data/etc/netipcfg.txt: the index of the last record set, then two records.
struct NetRecord {
    uint32_t reserved;
    char first[kNetText];
    char second[kNetText];
};
struct NetFile {
    uint32_t index;
    NetRecord records[2];
};
static_assert(sizeof(NetFile) == 140);

/// A reply of any length: the OTA peer's answer alone may hold 1500 bytes, and a cut reply would lose its OK.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n < 0 ? 0 : static_cast<size_t>(n), '\0');
    if (n > 0) {
        vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

std::string property(const char* key, const char* fallback) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(key, value, fallback);
    return value;
}

/// A 4-byte integer switch file. 0 when written whole.
int writeSwitch(const char* path, int32_t value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    const int rc = common::replaceFile(path, bytes, 0644);
    LMC_LOG(rc == 0 ? "create file success!" : "create file failed!");
    return rc;
}

int readSwitchInt(const char* path) {
    const int v = pub_read_elog_switch(path);
    return v < 0 ? 0 : v;
}

/// Parses one "L" parameter of a set text.
bool oneNumber(const std::string& params, uint32_t& value) {
    if (countParameters(params) != 1) {
        return false;
    }
    const char* cursor = params.c_str();
    value = UINT32_MAX;
    return sc_atiext_parse(&cursor, "L", &value) == 0 && value != UINT32_MAX;
}

std::string_view bounded(const char (&field)[kNetText]) {
    return {field, strnlen(field, kNetText)};
}

}  // namespace

int countParameters(std::string_view text) {
    const size_t end = text.find('\r');
    text = text.substr(0, end);
    if (text.empty()) {
        return 0;
    }
    int count = 1;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            ++count;
        }
    }
    return count;
}

using SetHandler = int (*)(LocalCommands&, const std::string& params);
using QueryHandler = int (*)(LocalCommands&);

struct LocalCommands::Row {
    const char* name;
    SetHandler set;
    QueryHandler read;
    QueryHandler test;
};

struct Handlers {
    static int error(LocalCommands& c) {
        c.error();
        return kDone;
    }

    // AT^QVMFUN
    static int qvmfunTest(LocalCommands& c) {
        c.reply("\r\n^QVMFUN: (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int qvmfunSet(LocalCommands& c, const std::string& params) {
        uint32_t value;
        if (!oneNumber(params, value) || value > 1) {
            LMC_LOG("lmc_at_qvmfun_set, LMC_AT_NOT_FINISHED!!!\n");
            return kPassOn;
        }
        c.mQvmfun = value;
        if (value == 1) {
            c.ok();
            return kDone;
        }
        if (c.mLink.powerOff() != 0) {
            LMC_LOG("power_off failed");
            c.error();
            return kDone;
        }
        LMC_LOG("qvmfun=0 rsp ok");
        property_set("sys.powerctl", "shutdown");
        c.ok();
        return kDone;
    }

    // AT^DTSET
    static int dtsetRead(LocalCommands& c) {
        timeval tv{};
        struct timezone tz {};
        gettimeofday(&tv, &tz);
        c.reply(format("\r\n^DTSET: %llu,%lu,%d,%d\r\n\r\nOK\r\n", static_cast<unsigned long long>(tv.tv_sec),
                       static_cast<unsigned long>(tv.tv_usec), tz.tz_minuteswest, tz.tz_dsttime));
        return kDone;
    }
    static int dtsetTest(LocalCommands& c) {
        c.reply("\r\n^DTSET: (1-4294967295)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int dtsetSet(LocalCommands& c, const std::string& params) {
        LMC_LOG("lmc_at_dtset_set enter:%s", params.c_str());
        const int count = countParameters(params);
        if (count != 4) {
            LMC_LOG("lmc_at_parse_param_number, error ret(%d)! para_nums(%d)\n", 0, count);
            return kPassOn;
        }
        uint32_t sec = 0, usec = 0, west = 0, dst = 0;
        const char* cursor = params.c_str();
        if (sc_atiext_parse(&cursor, "LLLL", &sec, &usec, &west, &dst) != 0) {
            c.error();
            return kDone;
        }
        const timeval tv{static_cast<time_t>(sec), static_cast<suseconds_t>(usec)};
        const struct timezone tz { static_cast<int>(west), static_cast<int>(dst) };
        if (const int rc = settimeofday(&tv, &tz); rc != 0) {
            LMC_LOG("settimeofday, error ret(%d)!\n", rc);
            c.error();
            return kDone;
        }
        c.ok();
        return kDone;
    }

    // AT^NETIFCFG
    static NetFile loadNet() {
        NetFile file{};
        std::string bytes;
        if (common::readFile(kNetipCfg, bytes) == 0 && bytes.size() >= sizeof file) {
            std::memcpy(&file, bytes.data(), sizeof file);
        }
        return file;
    }
    static int netifcfgRead(LocalCommands& c) {
        const NetFile f = loadNet();
        std::string text;
        for (uint32_t i = 0; i < 2; ++i) {
            const std::string first(bounded(f.records[i].first)), second(bounded(f.records[i].second));
            text += format("\r\n^NETIFCFG: %u,\"%s\",\"%s\"", i, first.c_str(), second.c_str());
        }
        c.reply(text + "\r\n\r\nOK\r\n");
        return kDone;
    }
    static int netifcfgTest(LocalCommands& c) {
        c.reply("\r\n^NETIFCFG: (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int netifcfgSet(LocalCommands& c, const std::string& params) {
        const int count = countParameters(params);
        if (count != 2 && count != 3) {
            return kPassOn;
        }
        uint32_t index = UINT32_MAX;
        char first[2 * kNetText + 1] = {};
        char second[kNetText + 1] = {};
        const char* cursor = params.c_str();
        const int rc = count == 3 ? sc_atiext_parse(&cursor, "LSS", &index, kNetText, first, kNetText, second)
                                  : sc_atiext_parse(&cursor, "LS", &index, 2 * kNetText, first);
        // A quote inside a text would end it early or late: the parser takes the last quote before a comma as
        // the end, so 0,"a"b","c" gives a"b and leaves "c" unread. Such a command is refused whole.
        const bool whole = *cursor == '\0' || *cursor == '\r';
        if (rc != 0 || index > 1 || !whole || strchr(first, '"') != nullptr || strchr(second, '"') != nullptr) {
            c.error();
            return kDone;
        }
        NetFile f = loadNet();
        f.index = index;
        NetRecord& record = f.records[index];
        if (first[0] != '\0') {
            std::memset(record.first, 0, kNetText);
            std::memcpy(record.first, first, strnlen(first, kNetText));
        }
        if (count == 3 && second[0] != '\0') {
            std::memset(record.second, 0, kNetText);
            std::memcpy(record.second, second, strnlen(second, kNetText));
        }
        const std::string bytes(reinterpret_cast<const char*>(&f), sizeof f);
        if (common::replaceFile(kNetipCfg, bytes, 0644) != 0) {
            LMC_LOG("create file failed!");
            c.error();
            return kDone;
        }
        sync();
        c.mLink.pause(1000);
        sync();
        c.ok();
        return kDone;
    }

    // AT^DGMR, AT^DFGMR
    static int dgmrRead(LocalCommands& c) {
        c.reply(format("\r\n^DGMR:\"%s\"\r\n\r\nOK\r\n", property("ro.build.display.qv.id", "").c_str()));
        return kDone;
    }
    static int dfgmrRead(LocalCommands& c) {
        c.reply(format("\r\n^DFGMR:\"%s\"\r\n\r\nOK\r\n", property("ro.build.functions", "0").c_str()));
        return kDone;
    }
    static int errorSet(LocalCommands& c, const std::string&) {
        c.error();
        return kDone;
    }

    // AT^RCVR
    static int deviceType() { return property("ril.qv.qvmodule.device.type", "0")[0] - '0'; }
    static void startInstaller(const char* text) {
        son_backups_nvram_data();
        LMC_LOG("%s", text);
        property_set("ctl.start", "installPackage");
    }
    static int rcvrRead(LocalCommands& c) {
        c.reply(format("\r\n^RCVR: %u\r\n\r\nOK\r\n", c.mRcvr));
        return kDone;
    }
    static int rcvrTest(LocalCommands& c) {
        c.reply("\r\n^RCVR:(0,1,2)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int rcvrSet(LocalCommands& c, const std::string& params) {
        uint32_t value;
        if (!oneNumber(params, value)) {
            c.error();
            return kDone;
        }
        c.mRcvr = value;
        if (value > 2) {
            c.error();
            return kDone;
        }
        if (value == 1) {
            startInstaller(" case 1 SystemService start");
            c.ok();
            return kDone;
        }
        static constexpr char kTrigger[] = "StartServerOta";
        std::string answer;
        if (c.mLink.sendOta({kTrigger, sizeof kTrigger - 1}, deviceType(), answer) != 0) {
            c.error();
            return kDone;
        }
        if (value == 2) {
            startInstaller("case 2 SystemService start");
        }
        c.ok();
        return kDone;
    }

    // AT^POWERCTL
    static int powerctlTest(LocalCommands& c) {
        c.reply("\r\n^POWERCTL:1\r\n\r\nOK\r\n");
        return kDone;
    }
    static int powerctlSet(LocalCommands& c, const std::string& params) {
        if (countParameters(params) != 1) {
            return kPassOn;
        }
        uint32_t value;
        if (!oneNumber(params, value) || value != 1) {
            c.error();
            return kDone;
        }
        c.mPowerctl = value;
        LMC_LOG("SystemService power reboot");
        property_set("sys.powerctl", "reboot,normal");
        c.ok();
        return kDone;
    }

    // AT^DAMR
    static int damrTest(LocalCommands& c) {
        c.reply("\r\n^DAMR:(0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int damrSet(LocalCommands& c, const std::string& params) {
        uint32_t value;
        if (!oneNumber(params, value) || value > 1) {
            c.error();
            return kDone;
        }
        std::string text;
        if (value == 0) {
            static constexpr char kAck[] = "DamrAck";  // sent with its terminator
            if (c.mLink.sendOta({kAck, sizeof kAck}, deviceType(), text) != 0) {
                c.error();
                return kDone;
            }
        } else {
            text = property("ro.build.display.qv.id", "");
        }
        c.reply(format("\r\n^DAMR:\"%s\"\r\n\r\nOK\r\n", text.c_str()));
        return kDone;
    }

    // AT^RMTCTL
    static int rmtctlRead(LocalCommands& c) {
        c.reply(format("\r\n^RMTCTL: %d\r\n\r\nOK\r\n", c.elogState()));
        return kDone;
    }
    static int rmtctlTest(LocalCommands& c) {
        c.reply("\r\n^RMTCTL: (0,1024)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int rmtctlSet(LocalCommands& c, const std::string& params) {
        if (countParameters(params) != 2) {
            c.error();
            return kDone;
        }
        uint32_t length = 0;
        const char* cursor = params.c_str();
        if (sc_atiext_parse(&cursor, "L", &length) != 0 || length < 1 || length > kRemoteMax) {
            LMC_LOG("%s", "lmc_at_rmtctl_set fail, len =% invalied\n");  // the text as the PC tools know it
            c.error();
            return kDone;
        }
        std::array<char, kRemoteMax + 1> payload{};
        const char* text = params.c_str() + params.find(',') + 1;
        if (sc_atiext_parse(&text, "S", kRemoteMax, payload.data()) != 0) {
            c.error();
            return kDone;
        }
        LMC_LOG("AT^RMTCTL, len=%u, data=%s\n", length, payload.data());
        if (c.mLink.sendRemote({payload.data(), length}) != 0) {
            c.error();
            return kDone;
        }
        c.ok();
        return kDone;
    }

    // AT^ELFUN
    static int elfunRead(LocalCommands& c) {
        LMC_LOG("Handle AT^ELFUN? command! \n");
        if (access(kElogCfgPath, F_OK) == 0) {
            const int v = pub_read_elog_switch();
            if (v >= 0) {
                c.setElogState(v);
            }
        }
        const std::string text = format("\r\n^ELFUN: %d\r\n\r\nOK\r\n", c.elogState());
        LMC_LOG("Handle AT^ELFUN? command==%s \n", text.c_str());
        c.reply(text);
        return kDone;
    }
    static int elfunTest(LocalCommands& c) {
        c.reply("\r\n^ELFUN: (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int elfunSet(LocalCommands& c, const std::string& params) {
        LMC_LOG("Handle AT^ELFUN command! \n");
        uint32_t mode;
        if (!oneNumber(params, mode) || mode > 1) {
            LMC_LOG("%s", "lmc_at_elfun_set fail, mode =% invalied\n");  // the text as the PC tools know it
            c.error();
            return kDone;
        }
        int ret = 0;
        if (mode == 1) {
            LMC_LOG("starting qv-elog mudule...");
            ret = property_set("ril.qv.elog.state", "1");
            if (ret == 0) {
                c.setElogState(1);
                ret = writeSwitch(kElogCfgPath, 1);
            }
        } else {
            LMC_LOG("killing  qv-elog mudule...");
            pid_t pids[4] = {};
            if (find_pid_by_name("qv-elog", pids, 4) != 0) {
                LMC_LOG("kill qv-elog fail, not fount qv-elog.\n");
            }
            for (int i = 0; i < 3 && pids[i] != 0; ++i) {
                const int rc = kill(pids[i], SIGTERM);
                LMC_LOG("kill qv-elog[pid=%d] ret_val=%d .\n", static_cast<int>(pids[i]), rc);
                ret |= rc;
            }
            if (ret == 0) {
                ret = writeSwitch(kElogCfgPath, 0);
                c.setElogState(0);
                // The property follows, or it would read "on" with the recorder stopped.
                ret |= property_set("ril.qv.elog.state", "0");
            }
        }
        LMC_LOG("kill qv-elog ret=%d, g_lmc_elog_state=%d .\n", ret, c.elogState());
        ret == 0 ? c.ok() : c.error();
        return kDone;
    }

    // AT^ELCFGUL
    static int elcfgulRead(LocalCommands& c) {
        c.reply(format("\r\n^ELCFGUL: %d\r\n\r\nOK\r\n", c.mFtpState));
        return kDone;
    }
    static int elcfgulTest(LocalCommands& c) {
        c.reply("\r\n^ELCFGUL: (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int elcfgulSet(LocalCommands& c, const std::string& params) {
        uint32_t on;
        if (!oneNumber(params, on) || on > 1) {
            LMC_LOG("%s", "lmc_at_elcfgul_set fail, on =% invalied\n");  // the text as the PC tools know it
            c.error();
            return kDone;
        }
        if (c.mFtpPid < 0) {
            pid_t pids[2] = {};
            if (find_pid_by_name("busybox_ftp", pids, 2) != 0 || pids[0] == 0) {
                LMC_LOG("not fount log ftpserver, error.\n");
            } else {
                c.mFtpPid = pids[0];
                LMC_LOG("count log ftp server [pid=%d] id_count=%d .\n", c.mFtpPid, 1);
            }
        }
        if (on == c.mFtpState) {
            LMC_LOG("AT^ELCFGUL error, curn qv-elog ftp server =%d, set state=%u.", c.mFtpState, on);
            c.ok();
            return kDone;
        }
        int ret = 0;
        if (on == 1) {
            LMC_LOG("starting busybox ftpd...");
            ret = common::startDetached(
                {"busybox_ftp", "tcpsvd", "0.0.0.0", "210", "busybox_ftp", "ftpd", "-w", "/data/qv-elog"});
            if (ret == 0) {
                c.mFtpState = 1;
            }
        } else {
            // The server that =1 started: every process of the FTP program.
            pid_t pids[8] = {};
            find_pid_by_name("busybox_ftp", pids, 8);
            for (int i = 0; i < 7 && pids[i] != 0; ++i) {
                const int rc = kill(pids[i], SIGTERM);
                LMC_LOG("kill qv-elog[pid=%d] ret_val=%d .\n", static_cast<int>(pids[i]), rc);
                ret |= rc;
            }
            if (ret == 0) {
                c.mFtpState = 0;
                c.mFtpPid = -1;
            }
        }
        LMC_LOG("kill qv-elog ret=%d, g_lmc_elog_logftp_started=%d .\n", ret, c.mFtpState);
        ret == 0 ? c.ok() : c.error();
        return kDone;
    }

    // AT^APLFUN
    static int aplfunRead(LocalCommands& c) {
        c.reply(format("\r\n^APLFUN: %d\r\n\r\nOK\r\n", readSwitchInt(kAplogCfg)));
        return kDone;
    }
    static int aplfunTest(LocalCommands& c) {
        c.reply("\r\n^APLFUN: (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int aplfunSet(LocalCommands& c, const std::string& params) {
        uint32_t mode;
        if (!oneNumber(params, mode) || mode > 1) {
            LMC_LOG("%s", "lmc_at_elfun_set fail, mode =% invalied\n");  // the text as the PC tools know it
            c.error();
            return kDone;
        }
        int ret = writeSwitch(kAplogCfg, static_cast<int32_t>(mode));
        const char* value = mode == 1 ? kLogOn : kLogOff;
        const int set = property_set("persist.sys.install.qv.log", value);
        LMC_LOG("set prop(%s) to (%s), ret:%d.", "persist.sys.install.qv.log", value, set);
        if (mode == 0) {
            common::runProgram({"busybox", "killall", "logcat"});
            common::runProgram({"busybox", "killall", "tcpdump"});
            property_set("ctl.stop", "logd");
            ret |= property_set("ctl.stop", "qv-pex-sa");
        }
        ret == 0 ? c.ok() : c.error();
        return kDone;
    }

    // AT^DGPIOTEST
    static int dgpioTest(LocalCommands& c) {
        c.reply("\r\n^DGPIOTEST: (0-255), (0,1)\r\n\r\nOK\r\n");
        return kDone;
    }
    static int dgpioSet(LocalCommands& c, const std::string& params) {
        if (countParameters(params) != 2) {
            return kPassOn;
        }
        uint32_t gpio = UINT32_MAX, level = UINT32_MAX;
        const char* cursor = params.c_str();
        const int rc = sc_atiext_parse(&cursor, "LL", &gpio, &level);
        if (rc != 0 || gpio > 255 || level > 1) {
            LMC_LOG("lmc_at_parse , gpio_id=%u, opr=%u, error ret(%d)!\n", gpio, level, rc);
            c.error();
            return kDone;
        }
        common::UniqueFd fd(::open(tolva::kUregDevice, O_RDWR | O_CLOEXEC));
        if (!fd) {
            LMC_LOG("open device : %s failed\n\n", tolva::kUregDevice);
            c.error();
            return kDone;
        }
        LMC_LOG("lmc_at_parse, gpio_id=%u, opr=%u. success!\n", gpio, level);
        tolva::UregGpio request{};
        request.id = gpio;
        request.set_level = 1;
        request.level = level;
        if (ioctl(fd.get(), tolva::kUregWriteGpio, &request) != 0) {
            LMC_LOG("ioctl /dev/tolva-ureg write fail, error %d, %s\n", errno, strerror(errno));
            c.error();
            return kDone;
        }
        LMC_LOG("ioctl /dev/tolva-ureg  write succes");
        c.ok();
        return kDone;
    }
};

namespace {

using H = Handlers;
constexpr LocalCommands::Row kTable[] = {
    {"AT^QVMFUN", H::qvmfunSet, H::error, H::qvmfunTest},
    {"AT^DTSET", H::dtsetSet, H::dtsetRead, H::dtsetTest},
    {"AT^NETIFCFG", H::netifcfgSet, H::netifcfgRead, H::netifcfgTest},
    {"AT^DGMR", H::errorSet, H::dgmrRead, H::error},
    {"AT^DFGMR", H::errorSet, H::dfgmrRead, H::error},
    {"AT^RCVR", H::rcvrSet, H::rcvrRead, H::rcvrTest},
    {"AT^POWERCTL", H::powerctlSet, H::error, H::powerctlTest},
    {"AT^DAMR", H::damrSet, H::error, H::damrTest},
    {"AT^RMTCTL", H::rmtctlSet, H::rmtctlRead, H::rmtctlTest},
    {"AT^ELCH", nullptr, nullptr, nullptr},
    {"AT^ELFUN", H::elfunSet, H::elfunRead, H::elfunTest},
    {"AT^ELCFGUL", H::elcfgulSet, H::elcfgulRead, H::elcfgulTest},
    {"AT^APLFUN", H::aplfunSet, H::aplfunRead, H::aplfunTest},
    {"AT^DGPIOTEST", H::dgpioSet, H::error, H::dgpioTest},
};

}  // namespace

int LocalCommands::dispatch(std::string_view data) {
    const std::string text(data);  // terminated, for the parameter parser
    LMC_LOG("at_handle_dispatch_process, *p_str=%s, len=%d", text.c_str(), static_cast<int>(data.size()));
    if (!(text.starts_with("AT") || text.starts_with("at"))) {
        LMC_LOG("at_handle_dispatch_process, not an at cmd");
        return -1;
    }
    const size_t search = std::min(strlen(text.c_str()), kMaxSearch);
    LMC_LOG("at_handle_dispatch_process, at cmd=%s, max_search_len=%d", text.c_str(), static_cast<int>(search));
    if (search < 3 || (text[2] != '^' && text[2] != '+')) {
        LMC_LOG("at_handle_dispatch_process, invailed at cmd");
        return -1;
    }
    size_t end = text.find_first_of("=?\r");
    if (end == std::string::npos || end > search) {
        end = search;
    }
    std::string name = text.substr(0, end);
    for (char& ch : name) {
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    for (const Row& row : kTable) {
        if (name != row.name) {
            continue;
        }
        const char form = end < text.size() ? text[end] : '\0';
        int result = kPassOn;
        if (form == '?') {
            result = row.read ? row.read(*this) : kPassOn;
        } else if (form == '=' && end + 1 < text.size() && text[end + 1] == '?') {
            result = row.test ? row.test(*this) : kPassOn;
        } else if (form == '=') {
            std::string params = text.substr(end + 1);
            if (params.find('\r') == std::string::npos) {
                params += '\r';  // an assembly cut at its limit has no CR: the parser needs an end
            }
            result = row.set ? row.set(*this, params) : kPassOn;
        }
        return result == kPassOn ? kPassOn : kDone;
    }
    return kPassOn;
}

}  // namespace qv_pex_lmc
