#include "ServiceAgent.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FileGenerations.h"
#include "RemoteShell.h"
#include "SaLog.h"
#include "SaProcess.h"
#include "common/UniqueFd.h"
#include "cutils/properties.h"
#include "qv_pex_pub/pub_cfg.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

namespace sa {

using namespace qv_pex_pub;

namespace {

constexpr const char* kVersion = "001.001";
constexpr uint64_t kMinDataSpace = 0x300000;  // bytes free on /data below which one protected file goes
constexpr const char* kProtectFolder = "/data/.protect";
constexpr const char* kPanicFolder = "/data/dontpanic";
constexpr const char* kPanicNames[] = {"apanic_console", "apanic_threads"};
constexpr const char* kLogFolder = "/data/local/log";
constexpr int kPanicGenerations = 3;
constexpr const char* kLocalProp = "/data/local.prop";
constexpr const char* kSystemDevice = "/dev/block/mtdblock11";
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGUSR2};

// Written by the signal handlers, read by the main thread's listener loop.
int gWakeWrite = -1;

void usage(const char* program) {
    printf(
        "\nUsage: %s [OPTION]\n"
        "  -d <device name>       Set the device that communicate with modem.\n"
        "  -p <log path>          Special the path that save the ATA log files.\n"
        "  -c <count>             Special the count that backup the ATA log files.\n"
        "  -h                     Display this help and exit.\n\n",
        program);
    sa::trace("prompt_usage", "exit");
}

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

void ServiceAgent::signal_treatment(int signal) {
    if (signal == SIGSEGV || signal == SIGBUS) {
        // A fault: nothing more is safe here. The default action ends the agent by the same signal.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gWakeWrite, &number, 1);
    errno = saved;
}

bool ServiceAgent::installSignals() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        SA_LOG("pipe2 errno[%d-%s]", errno, strerror(errno));
        return false;
    }
    mWakeRead.reset(wake[0]);
    gWakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = signal_treatment;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // other threads' calls go on; the main thread polls the pipe
    for (const int signal : kHandledSignals) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

int ServiceAgent::run(int argc, char** argv) {
    rotateTrace();
    SA_LOG("main pid[%d]", getpid());
    if (util_is_sa_running(getpid())) {
        printf("%s already run.\n", kName);
        SA_TRACE("already running exit");
        return 0;
    }
    for (int option; (option = getopt(argc, argv, "d:p:c:h")) != -1;) {
        if (option != 'p' && option != 'c') {
            usage(argv[0]);
            return 0;
        }
    }
    SA_LOG("%s version %s, built %s %s", kName, kVersion, __DATE__, __TIME__);
    pub_util_create_pid_file(kName);
    if (!installSignals()) {
        return PUB_ERR_SYSCALL;
    }
    guardSpace();
    sa_cfg_init();
    const int ret = sa_handle_init();
    int status = ret;
    if (ret != 0) {
        SA_LOG("main no loop error[%d-%s]", errno, strerror(errno));
        SA_TRACE("no loop");
    } else {
        RemoteShell shell(mWakeRead.get());
        for (;;) {
            int signal = 0;
            const RemoteShell::End end = shell.sa_listener_loop(&signal);
            if (end == RemoteShell::End::Signal && onSignal(signal)) {
                continue;
            }
            if (end == RemoteShell::End::Failure) {
                SA_TRACE("sa_listener_loop exit");
            }
            status = 0;
            break;
        }
        shell.close();
    }
    sa_deinit_resource();
    SA_TRACE("exit ret_val[%d]", status);
    return status;
}

bool ServiceAgent::onSignal(int signal) {
    SA_LOG("signal_treatment receive signal[%d-%s]", signal, pub_util_get_signal_name(signal));
    if (signal != SIGUSR2) {
        SA_LOG("signal_treatment exit");
        return false;
    }
    SA_LOG("ready to kill all child service");
    mLogs.sa_kill_all_child_service_ex();
    if (property_set("ctl.stop", kName) != 0) {
        SA_LOG("error to exec: ctl.stop %s", kName);
    }
    SA_TRACE("PUB_UTIL_RESET_PROCESS_SIGNAL exit");
    return true;  // init ends the agent with SIGTERM
}

void ServiceAgent::sa_deinit_resource() {
    // The command thread closes its pty as it ends; stopping it first means nothing closes it under the thread.
    mCommands.stop();
}

void ServiceAgent::guardSpace() const {
    struct statfs fs {};
    if (::statfs("/data", &fs) != 0) {
        SA_LOG("statfs(/data) errno[%d-%s]", errno, strerror(errno));
        return;
    }
    const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
    if (available >= kMinDataSpace) {
        return;
    }
    dirent** entries = nullptr;
    const int count = ::scandir(kProtectFolder, &entries, nullptr, alphasort);
    if (count < 0) {
        SA_LOG("scandir(%s) errno[%d-%s]", kProtectFolder, errno, strerror(errno));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = entries[i]->d_name;
        if (i + 1 < count) {
            SA_LOG("ignore %s", name.c_str());
        } else if (name.starts_with('.')) {
            SA_LOG("!!!!!!error, no file can be delete.");
        } else {
            const std::string path = std::string(kProtectFolder) + "/" + name;
            SA_LOG("delete %s: %d", path.c_str(), ::remove(path.c_str()));
        }
        ::free(entries[i]);
    }
    ::free(entries);
}

void ServiceAgent::sa_cfg_init() {
    FILE* file = fopen(kConfigPath, "re");
    if (file == nullptr) {
        SA_LOG("fail to open file: %s", kConfigPath);
        return;
    }
    char line[100];
    for (int eof = 0; !eof;) {
        size_t length = 0;
        pub_cfg_get_line(file, line, sizeof(line), &length, &eof);
        char* key = nullptr;
        char* value = nullptr;
        if (pub_cfg_get_param_and_value(line, &key, &value) != 0 || *key == '\0' || *value == '\0') {
            continue;
        }
        if (strcmp(key, "qv.tty.cmd") == 0) {
            mCommandTty = value;
            SA_LOG("[cfg]qv.tty.cmd = %s", value);
        } else if (strcmp(key, "qv.log.size") == 0) {
            mLogSize = strtol(value, nullptr, 10);
            SA_LOG("[cfg]qv.log.size = %ld", mLogSize);
        }
    }
    fclose(file);
}

int ServiceAgent::sa_handle_init() {
    SA_ENTER();
    mAutoStart.read();
    mAutoStart.run();
    mCommands.setMappingName(mCommandTty);
    LogServices::stopEarlierCollectors();
    if (LogServices::sa_is_can_start_log_service() == 0) {
        mLogs.start_log_service();
    }
    int ret = 0;
    if (const int err = mCommands.start(); err != 0) {
        SA_LOG("pthread_create() fail: %d", err);
        ret = PUB_ERR_SYSCALL;
    } else {
        filePanicRecords();
        prepareSystemFiles();
    }
    SA_LOG("sa_handle_init exit");
    return ret;
}

void ServiceAgent::filePanicRecords() const {
    const bool any = std::any_of(std::begin(kPanicNames), std::end(kPanicNames), [](const char* name) {
        return ::access((std::string(kPanicFolder) + "/" + name).c_str(), F_OK) == 0;
    });
    if (!any) {
        return;
    }
    // Into the folder, made first when missing: a copy to the folder's bare name would become a file there.
    check_qv_log_path(kLogFolder);
    const std::string folder = std::string(kLogFolder) + "/";
    for (const char* name : kPanicNames) {
        const std::string source = std::string(kPanicFolder) + "/" + name;
        const std::string copy = folder + name;
        rotateGenerations(copy, kPanicGenerations);
        const int copied = do_sys_command({{"cp", source, folder}, {}}, 1);
        // Only a whole copy lets the record go: a failed or short copy keeps it for the next start.
        const bool whole = copied == 0 && fileSize(copy) >= 0 && fileSize(copy) == fileSize(source);
        if (fileSize(copy) >= 0) {
            do_sys_command({{"date"}, copy, true}, 1);
        }
        if (whole) {
            do_sys_command({{"rm", source}, {}}, 1);
        } else {
            SA_LOG("panic record %s kept: its copy failed", source.c_str());
        }
    }
}

void ServiceAgent::prepareSystemFiles() const {
    if (::access(kLocalProp, F_OK) != 0) {
        common::UniqueFd created(::open(kLocalProp, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (created) {
            ::fchmod(created.get(), 0644);
        }
    }
    if (::mount(kSystemDevice, "/system", "yaffs2", MS_REMOUNT, nullptr) != 0) {
        SA_LOG("mount(%s, /system) remount read-write errno[%d-%s]", kSystemDevice, errno, strerror(errno));
    }
}

}  // namespace sa
