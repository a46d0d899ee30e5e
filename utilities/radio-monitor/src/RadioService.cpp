#include "RadioService.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/UniqueFd.h"
#include "qvradio/at_exchange.h"

#define LOG_TAG "RadioService"
#include <log/log.h>

namespace radio_monitor {

namespace {

using namespace std::chrono_literals;

constexpr const char* kControlPort = "/dev/TTYRVX19";
constexpr const char* kResetPort = "/dev/TTYRVX21";
constexpr const char* kUsbStateFile = "/sys/class/android_usb/android0/state";
constexpr const char* kLmcGpioFile = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_gpio_state";
constexpr const char* kLmcService = "qv-pex-lmc0";
constexpr int kOpenTries = 20;
constexpr int kLmcPolls = 10;
constexpr int kEth0Passes = 41;
constexpr size_t kUeventSize = 1024;

std::string property(const char* key, const char* fallback) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(key, value, fallback);
    return value;
}

void setProperty(const char* key, const char* value) {
    if (property_set(key, value) != 0) {
        ALOGE("property_set %s failed", key);
    }
}

/// Reads up to `size` bytes of a file; -1 when it cannot be opened.
ssize_t readStart(const char* path, char* buffer, size_t size) {
    common::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -1;
    }
    return read(fd.get(), buffer, size);
}

}  // namespace

std::atomic<RadioService*> RadioService::sInstance{nullptr};

// The library calls these on its reader thread; they reach the one service of the process.
const radioctrl_callbacks RadioService::kCallbacks = {
    [](int) {
        if (RadioService* s = sInstance.load()) {
            s->onExceptInfo();
        }
    },
    [](int state) { ALOGI("<< onAccessState: state = %d", state); },
    [](int state) {
        if (RadioService* s = sInstance.load()) {
            s->onSyncState(state);
        }
    },
    [](int priority, int state) { ALOGI("<< onDataBearState: priority = %d, state = %d", priority, state); },
    [](int state) { ALOGI("<< onMaxPowerState: state = %d", state); },
    [](const char*) { ALOGI("<< onRadioParameter"); },
    [](int errCode) { ALOGI("<< onError: err_code = %d", errCode); },
};

RadioService::RadioService(Settings settings, NetActions actions)
    : mSettings(std::move(settings)), mNet(std::move(actions)) {
    sInstance = this;
}

RadioService::~RadioService() {
    stop();
    // A reset thread may be setting the channel up again: released before it ends, the channel would outlive us.
    joinResets();
    radioctrl_release();
    if (mEth0.joinable()) {
        mEth0.join();
    }
    if (mRecovery.joinable()) {
        mRecovery.join();
    }
    sInstance = nullptr;
}

bool RadioService::sleepFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lk(mLock);
    return !mWake.wait_for(lk, d, [this] { return mStopping.load(); });
}

void RadioService::stop() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopping = true;
    }
    mWake.notify_all();
    mUevents.stop();
}

int RadioService::start() {
    ALOGI("enter radio  service.");
    if (radioctrl_setup(kControlPort, &kCallbacks) < 0) {
        ALOGE("radioctrl_setup failed");
        return -1;
    }
    ALOGI("radio  service started.");
    ALOGI("waiting for rndis0 ...");
    readUsbState();
    startLogClientIfAsked();
    mEth0 = std::thread([this] { judgeEth0UpLoop(); });
    return 0;
}

void RadioService::readUsbState() {
    char state[10] = {};
    const ssize_t n = readStart(kUsbStateFile, state, sizeof(state));
    if (n < 0) {
        ALOGE("open %s fail", kUsbStateFile);
    } else if (n < static_cast<ssize_t>(sizeof(state))) {
        ALOGE("read usb_configured fail.");
    } else if (memcmp(state, "CONFIGURED", sizeof(state)) == 0) {
        ALOGI("read usb_configured.");
        mNet.configRndis0(g_device_type);
        ALOGI("config rndis0 finished1");
    }
}

void RadioService::startLogClientIfAsked() {
    char gpio = 0;
    const ssize_t n = readStart(kLmcGpioFile, &gpio, 1);
    if (n < 0) {
        ALOGE("%s open not exit", kLmcGpioFile);
        return;
    }
    if (n != 1) {
        ALOGE("read %s  fail at radioservice.", kLmcGpioFile);
        return;
    }
    if (gpio != '1') {
        ALOGI("here has not uart0 to use for lmc");
        return;
    }
    ALOGI("start lmc moudle based on uart0 device");
    for (int i = 0; i < kLmcPolls; ++i) {
        const std::string state = property("init.svc.qv-pex-lmc0", "stopped");
        ALOGI("init.svc.qv-pex-lmc0 = %s", state.c_str());
        if (state.find("stopped") != std::string::npos) {
            setProperty("ctl.start", kLmcService);
            return;
        }
        if (!sleepFor(200ms)) {
            return;
        }
    }
}

void RadioService::handleUevent(std::string message) {
    std::replace(message.begin(), message.end(), '\0', ' ');
    // The pairing code's uevent says nothing of USB: the state stays as it was.
    if (message.find("MATCHCODE_STATE=UP") == std::string::npos) {
        mUsbState = message.find("USB_STATE=CONFIGURED") != std::string::npos ? 1 : 0;
        printf("--------usb state=%d\n", mUsbState.load());
        fflush(stdout);
    }
    if (mUsbState == 1) {
        mNet.configRndis0(g_device_type);
        ALOGI("config rndis0 finished");
    }
}

int RadioService::run() {
    if (mUevents.open(common::UeventListener::kDefaultBufferSize) != 0) {
        ALOGE("uevent socket open failed");
        radioctrl_release();
        return 1;
    }
    char buffer[kUeventSize];
    for (;;) {
        const ssize_t n = mUevents.receive(buffer);
        if (n <= 0) {
            break;
        }
        handleUevent(std::string(buffer, static_cast<size_t>(n)));
    }
    radioctrl_release();
    ALOGI("radio  service stoped.");
    return 0;
}

// ---- modem reset ----

void RadioService::onExceptInfo() {
    ALOGI("onExceptInfo enter");
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) {
        return;
    }
    // rvxd reports the one exception more than once, and a second AT^DSRST would reset the modem that the
    // first one brings back.
    if (mResetRunning.exchange(true)) {
        ALOGI("a modem reset runs already");
        return;
    }
    // The last reset's thread has done its work (it cleared the mark last): joined, its stack goes, where a
    // unit with a 32-bit address space would lose 8 MiB to each reset.
    if (mReset.joinable()) {
        mReset.join();
    }
    mReset = std::thread([this] {
        exceptionProcessLoop();
        mResetRunning = false;
    });
    ALOGI("create thread of modem dump  success");
}

void RadioService::joinResets() {
    std::thread last;
    {
        std::lock_guard<std::mutex> guard(mLock);
        last = std::move(mReset);
    }
    if (last.joinable()) {
        last.join();
    }
}

bool RadioService::resetModem() {
    qvradio::AtPort port(kResetPort, kOpenTries);
    if (!port.isOpen()) {
        ALOGE("open device failed");
        return false;
    }
    const qvradio::AtAnswer answer = port.exchange("AT^DSRST\r", mSettings.resetAnswerLimit, "^DMRST");
    if (answer.end == qvradio::AtEnd::WriteFailed) {
        ALOGE("write device failed");
        return false;
    }
    ALOGI("send AT^DSRST to RVXD");
    if (answer.text.empty()) {
        ALOGE("read device failed");  // rvxd may already be going down: the reset goes on
        return true;
    }
    ALOGI("read device success , read_a=%s", answer.text.c_str());
    if (answer.text.find("^DMRST") == std::string::npos) {
        ALOGE("can not find ^DMRST");
        return false;
    }
    return true;
}

void RadioService::exceptionProcessLoop() {
    ALOGI("exception_process_loop enter");
    if (property("persist.sys.modem.reset", "1")[0] != '1') {
        ALOGI("exception_process_loop exit");
        return;
    }
    while (property("persist.marivold.dump.finish", "1")[0] == '0') {
        ALOGI("====== Modem reset funtion is enable, but RVXD is dumping call stack ======");
        if (!sleepFor(100ms)) {
            return;
        }
    }
    ALOGI("====== RVXD dump call stack success======");
    radioctrl_release_ex();
    // The channel is set up again whatever became of the reset: without it the monitor would hear no report,
    // and no later exception, until it is restarted.
    const bool reset = resetModem();
    if (reset && !sleepFor(mSettings.resetSettle)) {
        return;
    }
    if (!setUpChannel()) {
        return;
    }
    if (reset) {
        ALOGI("set_reauto_organized_network_kxn40  ret=%d", set_reauto_organized_network_kxn40());
    }
    ALOGI("exception_process_loop exit");
}

bool RadioService::setUpChannel() {
    // rvxd makes its ports anew after a reset and may take longer than the channel's own tries to open one:
    // given up, the monitor would hear no report, and no later exception, until it is restarted.
    while (radioctrl_setup(kControlPort, &kCallbacks) < 0) {
        ALOGE("radioctrl_setup failed!");
        if (!sleepFor(mSettings.setupRetry)) {
            return false;
        }
    }
    return true;
}

// ---- radio ids and password ----

int RadioService::compareGeneralId(const std::string& builtIn) {
    const std::string id = property("persist.qv.general.device.id", "generalid");
    if (id.compare(0, builtIn.size(), builtIn) == 0) {
        ALOGI("compare_general_id: general device id is same");
        return 0;
    }
    ALOGI("compare_general_id:general device id is not same");
    return -1;
}

void RadioService::onSyncState(int state) {
    const std::string type = property("ril.qv.qvmodule.device.type", "9");
    const std::string flag = property("persist.cf.radio.flag", "0");
    ALOGI("<< onSyncState: state = %d,device_type = %d,cf_flag = %d", state, type[0] - '0', flag[0] - '0');
    setProperty("radio.modem.syn.status", "0");
    if ((type[0] != '0' && type[0] != '1') || flag[0] != '1') {
        return;
    }
    if (compareGeneralId(mSettings.generalIds[type[0] - '0']) != 0) {
        setProperty("persist.cf.radio.flag", "0");
        return;
    }
    startTimedRecovery(1);
}

int RadioService::startTimedRecovery(int argument) {
    ALOGI("cfeq_timeout_loop entry");
    if (argument != 1 || mRecoveryRunning.exchange(true)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) {
        mRecoveryRunning = false;
        return -1;
    }
    if (mRecovery.joinable()) {
        mRecovery.join();  // the last timer, which has ended: it cleared the mark last
    }
    mRecovery = std::thread([this] { judgeTimeoutLoop(); });
    return 0;
}

void RadioService::judgeTimeoutLoop() {
    ALOGI("judge_timeout_loop entry");
    if (!sleepFor(mSettings.recoveryDelay)) {
        mRecoveryRunning = false;
        return;
    }
    ALOGI("judge_timeout_loop:cf timeout");
    recoveryCfStatus();
    setProperty("persist.cf.radio.flag", "0");
    mRecoveryRunning = false;
}

void RadioService::recoveryCfStatus() {
    char id0[RADIOCTRL_TEXT_SIZE] = {};
    char id1[RADIOCTRL_TEXT_SIZE] = {};
    char password[RADIOCTRL_TEXT_SIZE] = {};
    query_raw_id_pw(id0, id1, password);
    ALOGI("entry recovery of status");
    if (set_radioIdPasswd(id0, id1, password) == -1) {
        ALOGE("recovery_cf_status: set radio id or passwd error");
    }
    // The texts are secrets: they leave no copy behind.
    explicit_bzero(password, sizeof(password));
}

// ---- eth0 ----

void RadioService::judgeEth0UpLoop() {
    ALOGI("judge_eth0_up_loop entry");
    common::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    for (int pass = 0; pass < kEth0Passes; ++pass) {
        if (pass > 0 && !sleepFor(mSettings.eth0Poll)) {
            return;
        }
        ifreq req{};
        snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", "eth0");
        if (!sock || ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0) {
            ALOGI("(waiting eth0 up...)\n");
            continue;
        }
        if ((req.ifr_flags & IFF_UP) == 0) {
            ALOGI("(%s is not up )\n", "eth0");
            mNet.configEth0(g_device_type);
            return;
        }
        ALOGI("(%s is up :)\n", "eth0");
        if ((req.ifr_flags & IFF_RUNNING) != 0) {
            ALOGI("(%s is running )\n", "eth0");
        } else {
            ALOGI("(%s is not runing )\n", "eth0");
        }
        ALOGI("(th0 already up)\n");
    }
}

}  // namespace radio_monitor
