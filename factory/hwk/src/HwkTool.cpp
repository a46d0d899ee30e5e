#include "HwkTool.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "HwkCancel.h"
#include "hwk.h"

namespace hwk {

namespace {

constexpr const char* kFifo = "hwk_fifo";
constexpr const char* kVersion = "V1.0";
constexpr size_t kTextMax = 100;
constexpr size_t kParamMax = 19;
/// A parameter field starts as this text, so an empty parameter reads as 8.
constexpr const char* kEmptyParam = "8";

constexpr const char* kOnOff = "<on|off>";
constexpr const char* kChannel = "<channel|1-14>";
constexpr const char* kPower = "<power|-100 ~ 30(dBm value)>";
constexpr const char* kRate = "<rate|[1,2,5,11,6,9,12,18,24,36,48,54]>";

void invalid(const std::string& param) {
    printf("Invalid parameter: %s\n", param.c_str());
}

bool inRange(const std::string& param, int low, int high) {
    const int n = atoi(param.c_str());
    return n >= low && n <= high;
}

/// A row whose parameter is "on" or "off": runs `on` or `off`, else reports the parameter.
template <typename On, typename Off>
void onOff(const std::string& param, On on, Off off) {
    if (param == "on") {
        on();
    } else if (param == "off") {
        off();
    } else {
        invalid(param);
    }
}

/// A row that takes a number in [low, high] and prints "<label> <param>:<result>".
void numeric(const std::string& param, int low, int high, int32_t (*op)(int32_t), const char* label) {
    if (!inRange(param, low, high)) {
        invalid(param);
        return;
    }
    printf("%s %s:%d\n", label, param.c_str(), op(atoi(param.c_str())));
}

void check(const std::string& param, int32_t (*op)()) {
    if (param == "on") {
        op();
    } else {
        invalid(param);
    }
}

struct Row {
    const char* group;
    const char* command;
    const char* argument;
    const char* description;
    void (*action)(const std::string& param);
};

const Row kRows[] = {
    {"wifi", "check", "<on>", "Start or stop DUT", [](const std::string& p) { check(p, hwk_wifiCheck); }},
    {"wifi", "test", kOnOff, "Start or stop DUT",
     [](const std::string& p) {
         printf("%s:%s!\n", "handle_wifi_ctrl", p.c_str());
         onOff(
             p, [] { hwk_wifiCtrl(2); }, [] { hwk_wifiCtrl(0); });
     }},
    {"wifi", "txchannel", kChannel, "Sets the radio channel",
     [](const std::string& p) { numeric(p, 0, 14, hwk_SetTxChannel, "phy channel"); }},
    {"wifi", "txpwr", kPower, "Program TX Power Table(dBm value)",
     [](const std::string& p) {
         const double power = atof(p.c_str());
         if (power < -100 || power > 30) {
             invalid(p);
             return;
         }
         printf("wifi txpwr %s:%d\n", p.c_str(), hwk_SetTxPower(atoi(p.c_str())));
     }},
    {"wifi", "txrate", kRate, "Sets the TX rate",
     [](const std::string& p) { numeric(p, 1, 150, hwk_SetTxRate, "tx rate"); }},
    {"wifi", "txctrl", kOnOff, "Specifies if ACK frames are expected",
     [](const std::string& p) {
         onOff(
             p, [&] { printf("tx ctrl %s:%d\n", p.c_str(), hwk_TxCtrl(1)); },
             [&] { printf("tx ctrl %s:%d\n", p.c_str(), hwk_TxCtrl(0)); });
     }},
    {"wifi", "rxchannel", kChannel, "Sets the radio channel",
     [](const std::string& p) { numeric(p, 0, 14, hwk_SetRxChannel, "phy channel"); }},
    {"wifi", "rxrate", kRate, "Sets the TX rate",
     [](const std::string& p) { numeric(p, 1, 150, hwk_SetRxRate, "tx rate"); }},
    {"wifi", "rxctrl", kOnOff, "Starts or stops the receipt of packets",
     [](const std::string& p) {
         if (p == "on") {
             hwk_RxCtrl(1, nullptr);
             printf("rx ctrl on\n");
         } else if (p == "off") {
             int32_t count = 0;
             hwk_RxCtrl(0, &count);
             printf("%d\n", count);
         } else {
             invalid(p);
             printf("0\n");
         }
     }},
    {"bt", "check", "<on>", "Start or stop DUT", [](const std::string& p) { check(p, hwk_btCheck); }},
    {"bt", "test", kOnOff, "Start or stop DUT",
     [](const std::string& p) {
         onOff(
             p, [] { hwk_btCtrl(1); }, [] { hwk_btCtrl(0); });
     }},
    {"gps", "check", "<on>", "Start or stop DUT", [](const std::string& p) { check(p, hwk_gpsCheck); }},
    {"gps", "test", kOnOff, "Start or stop DUT",
     [](const std::string& p) {
         onOff(
             p, [] { hwk_gpsCtrl(1, 0, nullptr, nullptr); }, [] { hwk_gpsCtrl(0, 0, nullptr, nullptr); });
     }},
    {"gps", "search", "<svid>", "Set gps svid",
     [](const std::string& p) {
         int32_t id = 0;
         int32_t cn = 0;
         hwk_gpsCtrl(2, atoi(p.c_str()), &id, &cn);
         printf("gps result %d:%d\n", id, cn);
     }},
};

void usage() {
    printf("Usage:\thwk [options] command\n");
    printf("\t--version\tshow version (%s)\n", kVersion);
    printf("Commands:\n");
    for (const Row& row : kRows) {
        printf("\t%s\t%s\t\t%s\n", row.group, row.command, row.argument);
    }
}

/// Reads the one command text from the pipe and handles it.
void server() {
    const int fd = open(kFifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("open");
        exit(1);
    }
    char text[kTextMax + 1] = {};
    if (read(fd, text, kTextMax) < 0) {
        perror("read");
        text[0] = '\0';
    }
    close(fd);
    serveCommand(text);
}

}  // namespace

void serveCommand(const std::string& text) {
    printf("process====recv:%s!\n", text.c_str());
    if (text.find("usage") != std::string::npos) {
        usage();
    }
    for (const Row& row : kRows) {
        const size_t at = text.find(row.command);
        if (text.find(row.group) == std::string::npos || at == std::string::npos) {
            continue;
        }
        std::string param = text.substr(at + strlen(row.command), kParamMax);
        if (param.empty()) {
            param = kEmptyParam;
        }
        printf("param:%s!\n", param.c_str());
        row.action(param);
        return;
    }
}

int runTool(int argc, char** argv) {
    // A signal that ends the tool (SIGTERM from kill, which reaches this process alone) first ends a running
    // gpstest and removes its half-written output. The signals are taken by a thread of their own, blocked in
    // the others.
    sigset_t ends;
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        // One that the caller ignores (nohup, a background job of a script) is left ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&ends, sig);
        }
    }
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    static std::atomic<int> ending{0};
    std::thread([ends] {
        int sig = 0;
        if (sigwait(&ends, &sig) == 0) {
            ending.store(sig);
            cancelGpsRuns();
        }
    }).detach();
    // The pipe may be left from an earlier run.
    mkfifo(kFifo, 0766);
    std::thread serverThread(server);
    const int fd = open(kFifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("open");
        exit(1);
    }
    std::string text;
    if (argc < 3) {
        text = "usage";
    } else {
        for (int i = 1; i < argc; ++i) {
            text += argv[i];
        }
        text.resize(std::min(text.size(), kTextMax));
    }
    printf("input %s!\n", text.c_str());
    if (write(fd, text.data(), text.size()) < 0) {
        perror("write");
        exit(1);
    }
    close(fd);
    serverThread.join();
    fflush(stdout);
    if (const int sig = ending.load(); sig != 0) {
        // Ends as the signal would have ended it, now that nothing of the command is left behind.
        signal(sig, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
        raise(sig);
    }
    return 0;
}

}  // namespace hwk
