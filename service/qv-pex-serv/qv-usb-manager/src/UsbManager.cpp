#include "UsbManager.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"
#include "qv_pex_pub/elog_switch.h"
#include "qv_pex_pub/process_lookup.h"
#include "qv_pex_pub/pub_util.h"
#include "qv_pex_pub/usb_monitor.h"

#define MGR_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, mTable.tag, __VA_ARGS__)

namespace usb_manager {

const ManagerTable kMlaTable = {
    "qv-mla-manager",
    "qv-pex-mla",
    {"qv-pex-mla0", "qv-pex-mla1", "qv-pex-mla2", "qv-pex-mla3", "qv-pex-mla4", "qv-pex-mla5"},
    "do not start mla0 in normal fxt1/4 mode . ",
    "mla_manager_stop exit.",
    true,
};

const ManagerTable kLmcTable = {
    "qv-lmc-manager",
    "qv-pex-lmc",
    {"qv-pex-lmc0", "qv-pex-lmc1", "qv-pex-lmc2", "qv-pex-lmc3", "qv-pex-lmc4", "qv-pex-lmc5"},
    "do not start lmc0 in normal fxt1/4 mode . ",
    "lmc_manager_stop exit.",
    false,
};

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kCaptureServices[] = {"qv-py0", "qv-py1", "qv-hls"};
constexpr auto kCaptureDelay = std::chrono::seconds(30);
constexpr int kStatePolls = 10;
constexpr int kStatePollMs = 200;
constexpr int kMonitorFailureExit = 21;
// A USB state event is short; the receive buffer the managers ask for.
constexpr int kUeventBuffer = 1024;

void sleepMs(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGUSR2}) {
        sigaddset(&set, s);
    }
    return set;
}

}  // namespace

int readPortCount(const char* path) {
    common::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    char c = 0;
    if (!fd || ::read(fd.get(), &c, 1) != 1 || c < '0' || c > '9') {
        return 0;
    }
    return std::min(c - '0', kMaxInstances);
}

UsbManager::UsbManager(const ManagerTable& table, UsbPaths paths) : mTable(table), mPaths(paths) {}

UsbManager::~UsbManager() {
    shutdown();
}

void UsbManager::shutdown() {
    {
        std::lock_guard lock(mLock);
        mEnding = true;
    }
    mWake.notify_all();
    mListener.stop();
    if (mMonitorStarted) {
        pthread_join(mMonitor, nullptr);
        mMonitorStarted = false;
    }
    if (mRestarter.joinable()) {
        mRestarter.join();
    }
}

bool UsbManager::pause(int ms) {
    std::unique_lock lock(mLock);
    return !mWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mEnding; });
}

int UsbManager::run() {
    MGR_LOG("%s start, version: %s", mTable.tag, kVersion);
    MGR_LOG("PID of %s: %d", mTable.tag, static_cast<int>(getpid()));
    // The signals are taken by this thread alone, in order, so that stopping and restarting run as ordinary
    // code; the other threads inherit the mask. SIGSEGV and SIGBUS keep their default: a crash stays a crash.
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const bool configured = [this] {
        char config[PROPERTY_VALUE_MAX] = {};
        property_get("sys.usb.config", config, "mtp,mass_storage,serial,adb");
        MGR_LOG("Current usb configuration: [%s]", config);
        return checkStateAtStart();
    }();
    if (!mTable.mla && !configured) {
        readElogCfg();
    }

    // Opened here, before the monitor thread exists, so that a stop never meets a half-opened listener.
    if (const int openErr = mListener.open(kUeventBuffer); openErr != 0) {
        MGR_LOG("fxt_handle_monitor_usb_loop socket fail: %d - %s", -openErr, strerror(-openErr));
    } else {
        MGR_LOG("fxt_handle_monitor_usb_loop listening");
    }
    const int err = pthread_create(
        &mMonitor, nullptr,
        [](void* self) -> void* {
            static_cast<UsbManager*>(self)->monitorLoop();
            return nullptr;
        },
        this);
    if (err != 0) {
        if (mTable.mla) {
            MGR_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, __LINE__, __func__, -118, err);
            MGR_LOG("pthread_create() g_monitor_usb_thread_id fail: %d", err);
            MGR_LOG("mla-manager_start fail. ret_val=%ld.", static_cast<long>(-118));
            return kMonitorFailureExit;
        }
        MGR_LOG("pthread_create() g_monitor_usb_thread_id fail: %d", err);
    } else {
        mMonitorStarted = true;
    }
    if (mTable.mla) {
        mRestarter = std::thread([this] { restartLoop(); });
    }

    const auto captureAt = std::chrono::steady_clock::now() + kCaptureDelay;
    bool captureStarted = !mTable.mla;
    for (;;) {
        siginfo_t info{};
        int signo;
        if (!captureStarted) {
            const auto left = captureAt - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) {
                setCaptureServices(1);
                captureStarted = true;
                continue;
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            signo = sigtimedwait(&signals, &info, &wait);
        } else {
            signo = sigwaitinfo(&signals, &info);
        }
        if (signo < 0) {
            continue;  // EAGAIN at the capture deadline, or EINTR
        }
        MGR_LOG("%s()", "signal_treatment");
        MGR_LOG("receive signal: %d - %s", signo, pub_util_get_signal_name(signo));
        if (signo == SIGUSR2 && mTable.mla) {
            if (mRestarting.exchange(true)) {
                MGR_LOG(" mla-restart is processing, do not do again.");
                continue;
            }
            {
                std::lock_guard lock(mLock);
                mRestartRequested = true;
            }
            mWake.notify_all();
            continue;
        }
        break;
    }
    MGR_LOG("%s()", "deinit_resource");
    shutdown();
    MGR_LOG("%s", mTable.stopText);
    return 0;
}

bool UsbManager::checkStateAtStart() {
    common::UniqueFd fd(::open(mPaths.state, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        MGR_LOG("open(\"%s\") fail: %d - %s", mPaths.state, errno, strerror(errno));
        return false;
    }
    char line[100] = {};
    const ssize_t n = ::read(fd.get(), line, sizeof line - 1);
    if (n < 0) {
        MGR_LOG("read fail: %d - %s", errno, strerror(errno));
        return false;
    }
    line[strcspn(line, "\n")] = '\0';
    MGR_LOG("read content: %s", line);
    MGR_LOG("readed success from file(%s). value: %s.", mPaths.state, line);
    if (strstr(line, "CONFIGURED") == nullptr) {
        return false;
    }
    mCount = kMaxInstances;
    stopServices(kMaxInstances);
    sleepMs(10);
    startServices();
    return true;
}

void UsbManager::readElogCfg() {
    MGR_LOG("readElogCfg start");
    if (access(kElogCfgPath, F_OK) != 0) {
        return;
    }
    const int value = pub_read_elog_switch();
    MGR_LOG("readElogCfg elog_switch:%d.", value);
    if (value == 1) {
        property_set("ril.qv.elog.state", "1");
        MGR_LOG("property_set:ril.qv.elog.state 1");
    }
}

int UsbManager::startServices() {
    std::lock_guard serviceLock(mServiceLock);
    const int count = readPortCount(mPaths.portCount);
    MGR_LOG("read_usb_serial_number : [%d]", count);
    if (count == 0) {
        MGR_LOG("usb_config_now not serial");
        return 0;
    }
    mCount = count;
    MGR_LOG("%s()", "startMlaService");
    char fxt[PROPERTY_VALUE_MAX] = {};
    property_get("fxt.normal.fxt.switch_status", fxt, "@##@");
    MGR_LOG("property-%s value: %s", "fxt.normal.fxt.switch_status", fxt);
    const bool factoryMode = strcmp(fxt, "1") == 0;
    if (factoryMode) {
        MGR_LOG("enter normal fxt1/4 mode. ");
    }
    if (mTable.mla) {
        setCaptureServices(0);
    }
    int ret = 0;
    for (int i = 0; i < count; ++i) {
        const char* service = mTable.services[static_cast<size_t>(i)];
        if (i == 0 && factoryMode) {
            // The manufacturing test speaks on the first port.
            MGR_LOG("%s", mTable.skipZeroText);
            continue;
        }
        const std::string stateKey = std::string("init.svc.") + service;
        char state[PROPERTY_VALUE_MAX] = {};
        bool started = false;
        for (int poll = 0; poll < kStatePolls && !started; ++poll) {
            property_get(stateKey.c_str(), state, "stopped");
            MGR_LOG("current service: %s, state: %s", service, state);
            if (strstr(state, "stopped") != nullptr) {
                ret |= property_set("ctl.start", service);
                started = true;
            } else if (!pause(kStatePollMs)) {
                return ret;  // the manager is ending
            }
        }
        if (!started) {
            MGR_LOG("current service: %s is not stopped during 2 seconds, state: %s", stateKey.c_str(), state);
        }
    }
    MGR_LOG("startMlaService() return: %d", ret);
    sleepMs(10);
    return ret;
}

int UsbManager::stopServices(int count) {
    std::lock_guard serviceLock(mServiceLock);
    int ret = 0;
    for (int i = 0; i < count && i < kMaxInstances; ++i) {
        ret |= property_set("ctl.stop", mTable.services[static_cast<size_t>(i)]);
    }
    MGR_LOG("stopMlaService() return: %d", ret);
    return ret;
}

void UsbManager::setCaptureServices(int mode) {
    const char* cmd = mode == 1 ? "ctl.start" : "ctl.stop";
    for (const char* service : kCaptureServices) {
        const int ret = property_set(cmd, service);
        MGR_LOG("set_internet_catch_log_service cmd =%s instance =%s ret =%d", cmd, service, ret);
        sleepMs(10);
    }
}

void UsbManager::monitorLoop() {
    char event[2048];
    for (;;) {
        const ssize_t n = mListener.receive(std::span<char>(event, sizeof event));
        if (n == 0 || n == -EBADF) {
            return;  // stopped, or the listener never opened
        }
        if (n < 0) {
            MGR_LOG("fxt_handle_monitor_usb_loop recv fail: %d - %s", static_cast<int>(-n),
                    strerror(static_cast<int>(-n)));
            if (!pause(100)) {  // a failing socket must not spin
                return;
            }
            continue;
        }
        const std::string_view state = usb_state_field(event, static_cast<size_t>(n));
        if (state.empty()) {
            continue;
        }
        const std::string text(state);
        MGR_LOG("fxt_handle_monitor_usb_loop usb_status:[%s]", text.c_str());
        if (state.find("DISCONNECTED") != std::string_view::npos) {
            MGR_LOG("fxt_handle_monitor_usb_loop get usb disconnect event");
            stopServices(mCount);
        } else if (state.find("CONFIGURED") != std::string_view::npos) {
            MGR_LOG("fxt_handle_monitor_usb_loop get usb CONFIGURED event");
            startServices();
        } else {
            MGR_LOG("fxt_handle_monitor_usb_loop get usb other status event");
        }
    }
}

void UsbManager::restartLoop() {
    for (;;) {
        {
            std::unique_lock lock(mLock);
            mWake.wait(lock, [this] { return mEnding || mRestartRequested; });
            if (mEnding) {
                return;
            }
            mRestartRequested = false;
        }
        restart();
        mRestarting = false;
    }
}

void UsbManager::restart() {
    MGR_LOG("%s()", "restart_mla");
    if (isProgramRunning(mTable.agent) != 0) {
        MGR_LOG("qv-pex-mla is not run.");
    } else {
        MGR_LOG("qv-pex-mla is running.");
        kill_process_by_name("qv-elog", SIGTERM);
        if (!pause(2000)) {
            return;
        }
        for (int tries = 0; tries < 6 && isProgramRunning(mTable.agent) == 0; ++tries) {
            if (!pause(200)) {
                return;
            }
            MGR_LOG("qv-pex-mla is still running, try_count:%d.", tries);
        }
    }
    stopServices(mCount);
    if (!pause(2000)) {
        return;
    }
    startServices();
    MGR_LOG("restart_mla end.");
}

}  // namespace usb_manager
