#include "fxt_usb.h"

#include <cutils/properties.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/UeventListener.h"
#include "fxt_context.h"
#include "fxt_daemon.h"
#include "fxt_device.h"
#include "fxt_files.h"
#include "fxt_log.h"
#include "qv_pex_pub/pub_timer.h"
#include "qv_pex_pub/pub_util.h"
#include "qv_pex_pub/usb_monitor.h"

namespace {

constexpr char kResultProperty[] = "sys.qv.fxt.failure.handshake";
constexpr char kPermitFile[] = "/fxt/power_usb_fxt.txt";
constexpr char kUsbStateFile[] = "/sys/class/android_usb/android0/state";
constexpr int kEnumTimeoutMs = 20000;
constexpr int kHandshakeTimeoutMs = 5000;
constexpr int kChargeModeTries = 20;
constexpr int kChargeModeAc = 1;
constexpr int kChargeModeUsb = 2;

std::atomic<uint8_t> gUsbState{FXT_USB_UNKNOWN};
std::atomic<bool> gConfigured{false};
std::atomic<bool> gHandshakeDone{false};
std::atomic<bool> gResultRecorded{false};
std::atomic<bool> gAcPower{false};

std::mutex gTimerLock;  // the two timer handles
TimerId gEnumTimer = kNoTimer;
TimerId gHandshakeTimer = kNoTimer;

common::UeventListener gListener;
pthread_t gScreenThread = 0;

/// The permission file's first line as a number; a missing file permits.
bool permitted() {
    char line[100];
    if (fxt_read_data_from_file(line, sizeof(line), kPermitFile) != 0) {
        return true;
    }
    FXT_LOG("readed success from file(%s). flag: %s.", kPermitFile, line);
    return atoi(line) != 0;
}

void recordResult() {
    const char* value;
    if (gAcPower || !permitted()) {
        FXT_LOG("do not permit to enter fxt by handshake. ");
        value = "1";
    } else {
        FXT_LOG("permit to enter fxt by handshake. ");
        value = "2";
    }
    property_set(kResultProperty, value);
    FXT_LOG("set property(%s) to %s.", kResultProperty, value);
    gResultRecorded = true;
}

/// Deletes a timer. The handle is taken under the lock, the deletion runs outside it: deleting waits for
/// a running expiry, and that expiry may itself be waiting for the lock.
void dropTimer(TimerId* slot) {
    TimerId id;
    {
        std::lock_guard<std::mutex> guard(gTimerLock);
        id = *slot;
        *slot = kNoTimer;
    }
    if (id != kNoTimer) {
        FXT_LOG("delete timer.timerId:%d.", id);
        deleteTimer(&id);
    }
}

void deleteTimers() {
    dropTimer(&gEnumTimer);
    dropTimer(&gHandshakeTimer);
}

/// The handshake failed or is refused: the result is recorded and the daemon stops itself.
void handshakeFailure() {
    recordResult();
    deleteTimers();
    kill(getpid(), SIGTERM);
}

void markConfigured() {
    if (gConfigured.exchange(true)) {
        return;
    }
    dropTimer(&gEnumTimer);
}

void armTimer(TimerId* id, int ms, void (*expired)()) {
    if (createTimer(id, expired) != 0) {
        FXT_LOG("timer_create, error: %d - %s", errno, strerror(errno));
        return;
    }
    FXT_LOG("createTimer success, timerId[%d]", *id);
    if (setTimer(*id, ms) == 0) {
        FXT_LOG("setTimer success, timerId[%d], timeMSec:%d. ", *id, ms);
    }
}

void* monitorLoop(void*) {
    FXT_LOG("%s()", "fxt_handle_monitor_usb_loop");
    pub_util_install_thread_signal();
    char buffer[2048];
    for (;;) {
        const ssize_t n = gListener.receive(buffer);
        if (n <= 0 || pub_util_thread_stop_requested()) {
            if (n < 0) {
                FXT_LOG("uevent receive failed: %d", static_cast<int>(n));
            }
            return nullptr;  // stopped by the shutdown
        }
        const std::string_view field = usb_state_field(buffer, static_cast<size_t>(n));
        if (!field.empty()) {
            FXT_LOG("fxt_handle_monitor_usb_loop usb_status:[%.*s]", static_cast<int>(field.size()), field.data());
            if (field.find("DISCONNECTED") != std::string_view::npos) {
                gUsbState = 0;
                gConfigured = false;
                FXT_LOG("fxt_handle_monitor_usb_loop get usb disconnect event");
            } else if (field.find("CONFIGURED") != std::string_view::npos) {
                gUsbState = 1;
                markConfigured();
                FXT_LOG("fxt_handle_monitor_usb_loop get usb CONFIGURED event");
            } else {
                gUsbState = 2;
                FXT_LOG("fxt_handle_monitor_usb_loop get usb other status event");
            }
        }
        if (g_usb_activate == 0 && gUsbState == 0) {
            break;
        }
    }
    FXT_LOG("fxt_handle_monitor_usb_loop get usb disconnect event, will exit fxt service");
    fxt_exit(0);
}

}  // namespace

void fxt_usb_reset() {
    gConfigured = false;
    gHandshakeDone = false;
    gResultRecorded = false;
    gAcPower = false;
    deleteTimers();
}

void fxt_usb_set_state(uint8_t state) {
    gUsbState = state;
}

int fxt_usb_start_checks() {
    FXT_LOG("will treat handshake.");
    gConfigured = false;
    gHandshakeDone = false;
    int mode = 0;
    int ret = 0;
    int tries = 0;
    for (;;) {
        ret = fxt_get_charge_mode(&mode);
        FXT_LOG("after fxt_get_charge_mode. return:%d, mode:%d.", ret, mode);
        if (ret == 0 && (mode == kChargeModeAc || mode == kChargeModeUsb)) {
            break;
        }
        if (++tries >= kChargeModeTries) {
            FXT_LOG("through (%d) time's try. do not get valid mode, will exit as ac charge. return:%d, mode:%d.",
                    tries, ret, mode);
            mode = kChargeModeAc;
            break;
        }
        FXT_LOG("return mode is not valid or return error. will recall get function. return:%d, mode:%d.", ret, mode);
        fxt_sleep_ms(1000);
    }
    if (mode == kChargeModeAc) {
        FXT_LOG("power-supply is ac, do not enter fxt by handshake. will exit");
        gAcPower = true;
        recordResult();
        deleteTimers();
        return FXT_ERR_FORMAT;
    }
    if (!permitted()) {
        FXT_LOG("do not permit to enter fxt by handshake. will exit");
        recordResult();
        deleteTimers();
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("permit to enter fxt by handshake.");
    return FXT_OK;
}

void fxt_usb_start_enum_timer() {
    std::lock_guard<std::mutex> guard(gTimerLock);
    armTimer(&gEnumTimer, kEnumTimeoutMs, [] {
        FXT_LOG("usb enum timeout. time:%d seconds.", kEnumTimeoutMs / 1000);
        handshakeFailure();
    });
}

void fxt_usb_on_pc_read() {
    markConfigured();
    if (gHandshakeDone) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(gTimerLock);
        if (gHandshakeTimer == kNoTimer) {
            return;
        }
        gHandshakeDone = true;
    }
    dropTimer(&gHandshakeTimer);
    FXT_LOG("handshake success.");
    const int err = pthread_create(&gScreenThread, nullptr, fxt_handle_load_image_for_handshake, nullptr);
    if (err == 0) {
        pthread_detach(gScreenThread);
        FXT_LOG("pthread_create() fxt_handle_load_image_for_handshake success.");
    } else {
        FXT_LOG("pthread_create() fxt_handle_load_image_for_handshake: %d - %s", err, strerror(err));
    }
    const int charge = g_cur_fxt_mode == FXT_MODE_4 ? 1 : 0;
    const int ret = fxt_usb_charge_ctrl(charge);
    FXT_LOG("call fxt_usb_charge_ctrl. return:%d, current fxt mode:%d, usb_charge_mode:%d.", ret, g_cur_fxt_mode.load(),
            charge);
}

void fxt_usb_on_modem_read() {
    if (!gConfigured) {
        char line[100];
        if (fxt_read_data_from_file(line, sizeof(line), kUsbStateFile) == 0 && strstr(line, "CONFIGURED")) {
            FXT_LOG("readed success from file(%s). value: %s.", kUsbStateFile, line);
            markConfigured();
        }
    }
    if (!gConfigured || gHandshakeDone) {
        return;
    }
    std::lock_guard<std::mutex> guard(gTimerLock);
    if (gHandshakeTimer != kNoTimer) {
        return;
    }
    FXT_LOG("will create timer.");
    armTimer(&gHandshakeTimer, kHandshakeTimeoutMs, [] {
        FXT_LOG("timeout. time:%d seconds.", kHandshakeTimeoutMs / 1000);
        handshakeFailure();
    });
}

void fxt_usb_shutdown() {
    deleteTimers();
    if (g_usb_activate != 0 && !gResultRecorded) {
        recordResult();
    }
}

int fxt_usb_start_monitor() {
    const int ret = gListener.open(1024);
    if (ret != 0) {
        FXT_LOG("uevent socket: %d", ret);
        return FXT_ERR_SYSCALL;
    }
    const int err = pthread_create(&g_ctx.m_usb_thread, nullptr, monitorLoop, nullptr);
    if (err != 0) {
        FXT_LOG("pthread_create(): %d - %s", err, strerror(err));
        g_ctx.m_usb_thread = 0;
        return FXT_ERR_SYSCALL;
    }
    return FXT_OK;
}

void fxt_usb_stop_monitor() {
    gListener.stop();
}
