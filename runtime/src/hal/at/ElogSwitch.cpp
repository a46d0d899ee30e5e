// The modem event logger and its FTP server are processes on the board, not modem commands: their state is
// whether the process runs, and switching them sets the property and the file that the log services read too.
// Programs run by argument vector; nothing of a command line is interpreted by a shell.

#include <signal.h>

#include <string>
#include <vector>

#include <cutils/properties.h>

#include "common/FileIo.h"
#include "common/ProcessByName.h"
#include "common/Program.h"
#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"

namespace runtime::at {
namespace {

constexpr const char* kElogProcess = "qv-elog";
constexpr const char* kElogProperty = "ril.qv.elog.state";
constexpr const char* kElogConfig = "/data/etc/elogcfg.txt";
constexpr const char* kFtpProcess = "busybox_ftp";

/// Records the switch where the log services look for it: the property and the one-line file (switching on
/// sets the property first, switching off writes the file first).
bool recordElogState(bool on) {
    const char* digit = on ? "1" : "0";
    const auto writeFile = [&] {
        if (common::replaceFile(kElogConfig, std::string(digit) + "\n", 0644) != 0) {
            LOGW("Failed to write %s!", kElogConfig);
            return false;
        }
        return true;
    };
    const auto setProperty = [&] {
        if (property_set(kElogProperty, digit) != 0) {
            LOGW("Failed to set %s!", kElogProperty);
            return false;
        }
        return true;
    };
    return on ? setProperty() && writeFile() : writeFile() && setProperty();
}

}  // namespace

bool elogRunning() {
    return !common::findProcesses(kElogProcess).empty();
}

bool ftpServerRunning() {
    return !common::findProcesses(kFtpProcess).empty();
}

int switchElog(bool on) {
    if (!on && common::signalProcesses(kElogProcess, SIGTERM) == 0) {
        LOGW("Failed to stop %s!", kElogProcess);
        return -1;
    }
    return recordElogState(on) ? 0 : -1;
}

int switchFtpServer(bool on) {
    if (!on) {
        return common::signalProcesses(kFtpProcess, SIGTERM) > 0 ? 0 : -1;
    }
    // An FTP server on TCP port 210 for the event-log directory; it runs on in the background.
    const std::vector<std::string> argv = {kFtpProcess, "tcpsvd", "0.0.0.0", "210",
                                           kFtpProcess, "ftpd",   "-w",      "/data/qv-elog"};
    common::SpawnOptions options;
    options.stdinNull = true;
    options.newSession = true;
    if (const int ret = common::startDetached(argv, options); ret != 0) {
        LOGW("Failed to start %s! ret:%d", kFtpProcess, ret);
        return -1;
    }
    // It counts as started only when it still runs afterwards (a taken port ends it at once).
    return ftpServerRunning() ? 0 : -1;
}

}  // namespace runtime::at
