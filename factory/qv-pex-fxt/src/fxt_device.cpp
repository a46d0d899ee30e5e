#include "fxt_device.h"

#include <cutils/properties.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio_fxt.h"
#include "common/FileIo.h"
#include "common/Program.h"
#include "common/UniqueFd.h"
#include "fxt_app.h"
#include "fxt_cfg.h"
#include "fxt_files.h"
#include "fxt_log.h"
#include "hwk.h"
#include "qv_pex_pub/pub_util.h"
#include "tolva/camera.h"

std::atomic<uint8_t> g_wifi_rx_channel{6};

namespace {

constexpr char kMiscLibrary[] = "/system/lib/hw/fxt.qv2750.misc.so";
constexpr char kAudioPlayer[] = "/system/bin/fxt-audio";
constexpr char kAudioPidFile[] = "/tmp/fxt-audio.pid";
constexpr char kBatteryDriver[] = "/proc/driver/tolva_battery";
constexpr char kVbattFile[] = "/fxt/vbatt";
constexpr char kBrightnessFile[] = "/sys/class/leds/lcd-backlight/brightness";
constexpr char kVibratorFile[] = "/sys/class/timed_output/vibrator/enable";
constexpr char kButtonFile[] = "/sys/class/leds/button-backlight/brightness";
constexpr char kVoltageFile[] = "/sys/class/power_supply/battery/voltage_now";
constexpr char kBtAddressFile[] = "/fxt/BT/BT_Address.txt";
constexpr char kWifiDebugDir[] = "/data/local/wifi";
constexpr char kWifiDebugFile[] = "/data/local/wifi/wifi_dbg_file.txt";
constexpr size_t kDevInfoSize = 4056;
constexpr int kDefaultBrightness = 200;

/// Calls one function of the factory library, loading it for the call only. -118 when the library or
/// the function is missing.
template <typename R, typename... A>
int callMisc(const char* name, R* result, A... args) {
    void* lib = dlopen(kMiscLibrary, RTLD_LAZY);
    void* sym = lib != nullptr ? dlsym(lib, name) : nullptr;
    if (sym == nullptr) {
        FXT_LOG("call dlopen fail: - %s", dlerror());
        if (lib != nullptr) {
            dlclose(lib);
        }
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("will call %s", name);
    *result = reinterpret_cast<R (*)(A...)>(sym)(args...);
    FXT_LOG("%s return: %d", name, static_cast<int>(*result));
    dlclose(lib);
    return FXT_OK;
}

int readInt(const char* path, long* value) {
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        FXT_LOG("Open file \"%s\" fail: %d - %s", path, errno, strerror(errno));
        return FXT_ERR_SYSCALL;
    }
    const int n = fscanf(f, "%ld", value);
    fclose(f);
    if (n != 1) {
        FXT_LOG("fscanf() return: %d; %d - %s", n, errno, strerror(errno));
        return FXT_ERR_SYSCALL;
    }
    return FXT_OK;
}

int writeValue(const char* path, const std::string& text) {
    const int ret = common::writeSysfs(path, text);
    if (ret != 0) {
        FXT_LOG("fprintf() return: %d; %d - %s", ret, -ret, strerror(-ret));
        return FXT_ERR_SYSCALL;
    }
    return FXT_OK;
}

int sendOk(uint8_t source, fxt_buffer_st* answer, uint8_t id) {
    return fxt_handle_send_rsp_ok(source, answer, id);
}

/// The audio library stays loaded from a loop's switch-on to its switch-off: it keeps the volumes to
/// restore, and a software loop runs its code. Software loops (types 10, 11) do not return from their
/// switch-on, so that runs on a thread of its own, joined after the switch-off of a software loop; a codec
/// loop's switch-off leaves a running software loop, its thread and the library alone. A software loop's
/// switch-on is answered once the library has either failed it (its call returned) or holds the device that
/// the loop then runs on; a failed one leaves nothing behind, so that the next switch-on is tried afresh.
class AudioLoop {
public:
    int set(int type, bool on) {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLib == nullptr) {
            mLib = dlopen(AUDIO_FXT_LIBRARY, RTLD_LAZY);
            mFn = mLib != nullptr ? reinterpret_cast<codec_loop_test_fn>(dlsym(mLib, AUDIO_FXT_LOOP_ENTRY)) : nullptr;
            mNoDevice =
                mLib != nullptr ? reinterpret_cast<int (*)()>(dlsym(mLib, "is_adev_or_adev_mixer_ctls_null")) : nullptr;
            if (mFn == nullptr || mNoDevice == nullptr) {
                FXT_LOG("call dlopen fail: - %s", dlerror());
                unloadLocked();
                return FXT_ERR_SYSCALL;
            }
        }
        FXT_LOG("will call codec_loop_test. enable:%d; type:%d.", on ? 1 : 0, type);
        if (on && isSoftwareLoop(type)) {
            return startSoftwareLoopLocked(type);
        }
        const int ret = mFn(type, on ? 1 : 0);
        FXT_LOG("%s audio-loop", on ? "start" : "stop");
        if (!on) {
            if (isSoftwareLoop(type) && mThread.joinable()) {
                mThread.join();
            }
            if (!mThread.joinable()) {
                unloadLocked();
            }
        }
        return ret == 0 ? FXT_OK : FXT_ERR_FORMAT;
    }

    void shutdown() {
        std::lock_guard<std::mutex> guard(mLock);
        if (mThread.joinable()) {
            mFn(10, 0);
            mFn(11, 0);
            mThread.join();
        }
        unloadLocked();
    }

private:
    static bool isSoftwareLoop(int type) { return type == 10 || type == 11; }

    int startSoftwareLoopLocked(int type) {
        if (mThread.joinable()) {
            FXT_LOG("a software loop runs already");
            return FXT_ERR_FORMAT;
        }
        auto start = std::make_shared<Start>();
        mThread = std::thread([fn = mFn, type, start] {
            const int ret = fn(type, 1);
            FXT_LOG("software audio loop %d ended: %d", type, ret);
            std::lock_guard<std::mutex> g(start->lock);
            start->result = ret;
            start->changed.notify_all();
        });
        std::optional<int> returned;
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        std::unique_lock<std::mutex> g(start->lock);
        // The library says nothing when the loop runs: its device, there with every control, is the sign.
        while (!(returned = start->result) && mNoDevice() != 0 && std::chrono::steady_clock::now() < deadline) {
            start->changed.wait_for(g, kStartTick);
        }
        g.unlock();
        if (returned || mNoDevice() != 0) {
            FXT_LOG("software audio loop %d did not start", type);
            if (returned) {
                mThread.join();
                unloadLocked();
            }
            return FXT_ERR_FORMAT;  // a call still waiting is ended by the switch-off
        }
        FXT_LOG("%s audio-loop", "start");
        return FXT_OK;
    }

    void unloadLocked() {
        if (mLib != nullptr) {
            dlclose(mLib);
        }
        mLib = nullptr;
        mFn = nullptr;
        mNoDevice = nullptr;
    }

    /// The starting call's result, once it has returned.
    struct Start {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<int> result;
    };
    static constexpr auto kStartTick = std::chrono::milliseconds(10);
    static constexpr auto kStartLimit = std::chrono::seconds(10);

    std::mutex mLock;
    void* mLib = nullptr;
    int (*mFn)(int, int) = nullptr;
    int (*mNoDevice)() = nullptr;
    std::thread mThread;
};

AudioLoop gAudioLoop;
int gSavedBrightness = -1;
bool gWifiOn = false;
std::thread gBtStart;

}  // namespace

void fxt_power_off() {
    FXT_LOG("power off");
    if (property_set("sys.powerctl", "shutdown") != 0) {
        FXT_LOG("power off refused");
    }
}

void fxt_device_shutdown() {
    gAudioLoop.shutdown();
    if (gBtStart.joinable()) {
        gBtStart.join();
    }
}

int fxt_device_do_command(const char* path, const char* text) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const int ret = common::writeSysfs(path, text);
        if (ret == 0) {
            FXT_LOG("write(%s) OK", path);
            return FXT_OK;
        }
        FXT_LOG("write(%s) FAIL[count = %d]: %d - %s", path, attempt, -ret, strerror(-ret));
    }
    return FXT_ERR_FORMAT;
}

int fxt_read_adc(unsigned* value) {
    if (fxt_device_do_command(kBatteryDriver, "fxt_get_vbatt\n") != 0) {
        return FXT_ERR_FORMAT;
    }
    fxt_sleep_ms(20);
    FILE* f = fopen(kBatteryDriver, "re");
    if (f == nullptr) {
        return FXT_ERR_FORMAT;
    }
    const int n = fscanf(f, "%u", value);
    fclose(f);
    if (n != 1) {
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("ADC value: %u", *value);
    return FXT_OK;
}

int fxt_write_adc_diff_value(int a, int b, int c, int d) {
    char text[96];
    snprintf(text, sizeof(text), "fxt_set_vbatt[%d] [%d] [%d] [%d]", a, b, c, d);
    FXT_LOG("SAVA ADC value: %d %d %d %d", a, b, c, d);
    if (fxt_write_text_file_synced(kVbattFile, text) != 0) {
        return FXT_ERR_FORMAT;
    }
    if (common::writeSysfs(kBatteryDriver, std::string(text) + "\n") != 0) {
        FXT_LOG("write %s failed", kBatteryDriver);
    }
    return FXT_OK;
}

int fxt_read_dev_info_text(char* text, unsigned size) {
    int result = 0;
    const int ret = callMisc("create_devinfo", &result, text, size);
    return ret != 0 ? ret : result;
}

int fxt_make_ue_enter_idle() {
    int result = 0;
    const int ret = callMisc("enter_idle", &result);
    return ret != 0 ? ret : result;
}

int fxt_usb_charge_ctrl(int type) {
    if (type < 0) {
        FXT_LOG("parameter type(%d) is not valid.", type);
        return FXT_ERR_INVALID;
    }
    int result = 0;
    const int ret = callMisc("fxt_usb_charger_enable", &result, type);
    return ret != 0 ? ret : result;
}

int fxt_boot_dl_fin_read(int* flag) {
    *flag = 0;
    return callMisc("fxt_check_system_sanity", flag);
}

int fxt_get_charge_mode(int* mode) {
    *mode = 0;
    return callMisc("IsChargeState", mode);
}

int fxt_device_gpio_test(int* result) {
    *result = 0;
    return callMisc("fxt1_gpio_test", result);
}

int fxt_device_battery_voltage(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    long value = 0;
    if (readInt(kVoltageFile, &value) != 0) {
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("battery_voltage: %ld", value);
    return fxt_handle_send_rsp_value(source, answer, 10, 5, static_cast<int32_t>(value));
}

int fxt_device_lcd_color(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    return sendOk(source, answer, 30);
}

int fxt_device_lcd_brightness(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    if (gSavedBrightness == -1) {
        long saved = -1;
        if (readInt(kBrightnessFile, &saved) == 0) {
            gSavedBrightness = static_cast<int>(saved);
        }
    }
    const auto wanted = static_cast<uint32_t>(fxt_msg_get_int(fxt_req(request), 26));
    int value;
    if (wanted <= 255) {
        value = static_cast<int>(wanted);
    } else {
        value = gSavedBrightness >= 0 && gSavedBrightness <= 255 ? gSavedBrightness : kDefaultBrightness;
    }
    if (writeValue(kBrightnessFile, std::to_string(value)) != 0) {
        FXT_ERR(FXT_ERR_SYSCALL);
        return FXT_ERR_SYSCALL;
    }
    return sendOk(source, answer, 58);
}

int fxt_device_vibrator(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int on = fxt_msg_get_switch(fxt_req(request), 15);
    if (writeValue(kVibratorFile, on != 0 ? "3000" : "0") != 0) {
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("%s vibrator", on == 1 ? "start" : "stop");
    return sendOk(source, answer, 36);
}

int fxt_device_button_backlight(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int on = fxt_msg_get_switch(fxt_req(request), 15);
    if (writeValue(kButtonFile, std::to_string(on)) != 0) {
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("%s button backlight", on == 1 ? "open" : "close");
    return sendOk(source, answer, 38);
}

int fxt_device_audio(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int on = fxt_msg_get_switch(fxt_req(request), 15);
    if (on != 0) {
        if (access(kAudioPlayer, F_OK) != 0) {
            FXT_LOG("access(\"/system/bin/fxt-audio\") fail: %d - %s", errno, strerror(errno));
            return FXT_ERR_SYSCALL;
        }
        if (access(g_fxt_cfg.m_audio_file_a, F_OK) != 0) {
            FXT_LOG("access(\"%s\") fail: %d - %s", g_fxt_cfg.m_audio_file_a, errno, strerror(errno));
            return FXT_ERR_SYSCALL;
        }
        const int status = common::runProgram(
            {kAudioPlayer, std::to_string(g_fxt_cfg.m_audio_sample_rate), std::to_string(g_fxt_cfg.m_audio_format),
             std::to_string(g_fxt_cfg.m_audio_frame_count), g_fxt_cfg.m_audio_file_a});
        if (status != 0) {
            FXT_LOG("%s ended with %d", kAudioPlayer, status);
            return FXT_ERR_SYSCALL;
        }
        FXT_LOG("%s audio", on == 1 ? "start" : "stop");
        return sendOk(source, answer, 34);
    }
    int running = 0;
    int pid = 0;
    pub_util_get_pid_and_check_run(kAudioPidFile, "fxt-audio", &running, &pid);
    if (running != 0 && pid > 0) {
        unlink(kAudioPidFile);
        kill(pid, SIGKILL);
    }
    FXT_LOG("%s audio", "stop");
    return sendOk(source, answer, 34);
}

int fxt_device_audio_loop(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const int on = fxt_msg_get_switch(msg, 15);
    const int type = fxt_msg_get_int(msg, 30);
    const int ret = gAudioLoop.set(type, on == 1);
    return ret != 0 ? ret : sendOk(source, answer, 32);
}

int fxt_device_tf_card(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    long which = 0;
    readInt("/data/etc/storage.config", &which);
    const char* card = which == 1 ? "/storage/sdcard0" : "/storage/sdcard1";
    pub_util_fs_info_st info{};
    const uint32_t capacity = pub_util_get_mount_fs_info(card, &info) == 0 ? info.total_kb : 0;
    FXT_LOG("tf card capability: %ld KB", static_cast<long>(capacity));
    return fxt_handle_send_rsp_value(source, answer, 138, 55, static_cast<int32_t>(capacity));
}

int fxt_device_camera(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const uint8_t id = fxt_msg_get_cmd(fxt_req(request));
    int32_t value = id == 139 ? 1 : 0;
    common::UniqueFd fd(open(tolva::kCameraDevice, O_RDWR | O_CLOEXEC));
    if (!fd) {
        FXT_LOG("Open file \"%s\" fail: %d - %s", tolva::kCameraDevice, errno, strerror(errno));
        return FXT_ERR_FORMAT;
    }
    if (ioctl(fd.get(), tolva::kCameraPreview, &value) < 0) {
        FXT_SYSCALL_ERR("ioctl");
        return FXT_ERR_FORMAT;
    }
    return sendOk(source, answer, fxt_rsp_id(id));
}

int fxt_device_camera_control(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int control = fxt_msg_get_int(fxt_req(request), 112);
    FXT_LOG("control_id = %d", control);
    if (control != 1 && control != 2) {
        FXT_LOG("invalid control_id: %d", control);
        return FXT_ERR_FORMAT;
    }
    common::UniqueFd fd(open(tolva::kCameraDevice, O_RDWR | O_CLOEXEC));
    if (!fd) {
        return FXT_ERR_FORMAT;
    }
    int32_t input = 1;
    int result;
    if (ioctl(fd.get(), tolva::kCameraSelectInput, &input) == 0) {
        int32_t op = control == 1 ? 0 : 1;
        result = ioctl(fd.get(), tolva::kCameraControl, &op);
        if (result < 0) {
            return FXT_ERR_FORMAT;
        }
    } else if (errno == ENODEV) {
        result = 3;
    } else {
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("update result: %d", result);
    return fxt_handle_send_rsp_value(source, answer, 181, 113, result);
}

int fxt_device_bt(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    if (gBtStart.joinable()) {
        gBtStart.join();  // the previous start has had its time
    }
    // Answered at once: the start may take long, and the PC tool waits for the answer.
    gBtStart = std::thread([] {
        FXT_LOG("BT-start start");
        const int ret = hwk_btCtrl(1);
        FXT_LOG("BT-start end. return:%d.", ret);
    });
    return sendOk(source, answer, 171);
}

int fxt_device_bt_address(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const int op = fxt_msg_get_int(msg, 110);
    if (op < 1 || op > 3) {
        FXT_LOG("unknown operation: %d", op);
        return FXT_ERR_INVALID;
    }
    char address[60] = {};
    if (op == 1) {
        FILE* f = fopen(kBtAddressFile, "re");
        if (f == nullptr) {
            FXT_LOG("open(\"%s\") fail: %d - %s", kBtAddressFile, errno, strerror(errno));
            return FXT_ERR_INVALID;
        }
        const int n = fscanf(f, "%59s", address);
        fclose(f);
        if (n != 1) {
            FXT_LOG("read not completed");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("read BT address: %s", address);
        fxt_msg_init(answer, 173);
        fxt_msg_add_string(answer, 111, address);
    } else if (op == 2) {
        const size_t n = fxt_msg_get_string(msg, 111, address, sizeof(address));
        if (n == 0 || strlen(address) != n) {
            FXT_LOG("unknown BT address");
            return FXT_ERR_INVALID;
        }
        if (fxt_write_text_file_synced(kBtAddressFile, (std::string(address) + "\n").c_str()) != 0) {
            return FXT_ERR_SYSCALL;
        }
        FXT_LOG("write BT address: %s", address);
        fxt_make_read_only("/fxt/BT");
        fxt_msg_init(answer, 173);
    } else {
        FXT_LOG("BT hardware check start");
        const int ret = hwk_btCheck();
        FXT_LOG("BT hardware check end. return:%d.", ret);
        if (ret != 0) {
            return FXT_ERR_FORMAT;
        }
        fxt_msg_init(answer, 173);
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_device_wifi_address(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const int op = fxt_msg_get_int(msg, 152);
    if (op < 0 || op > 2) {
        FXT_LOG("unknown operation: %d", op);
        return FXT_ERR_INVALID;
    }
    char address[60] = {};
    fxt_msg_init(answer, 186);
    if (op == 0) {
        if (fxt_read_wifi_address(address, sizeof(address)) != 0) {
            FXT_LOG("read error");
            return FXT_ERR_FORMAT;
        }
        fxt_msg_add_string(answer, 153, address);
    } else if (op == 1) {
        fxt_msg_get_string(msg, 153, address, sizeof(address));
        if (fxt_write_wifi_address(address) != 0) {
            FXT_LOG("write error");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("Write WIFI address: %s", address);
        fxt_make_read_only("/fxt/WIFI");
    } else {
        FXT_LOG("wifi connectivity check start");
        const int ret = hwk_wifiCheck();
        FXT_LOG("wifi connectivity check end. return:%d.", ret);
        if (ret != 0) {
            return FXT_ERR_FORMAT;
        }
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

namespace {

void wifiDebug(const std::string& line) {
    if (access(kWifiDebugDir, F_OK) != 0) {
        return;
    }
    if (FILE* f = fopen(kWifiDebugFile, "ae")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

/// A little-endian value of at most `width` bytes from a present atom.
bool atomValue(std::span<const uint8_t> msg, uint8_t id, size_t width, uint32_t* v) {
    uint8_t bytes[4] = {};
    if (!fxt_msg_has_atom(msg, id)) {
        return false;
    }
    fxt_msg_get_bytes(msg, id, bytes, width);
    *v = 0;
    for (size_t i = 0; i < width; ++i) {
        *v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return true;
}

}  // namespace

int fxt_device_wifi_rtx_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    uint8_t cmd = 0;
    fxt_msg_get_bytes(msg, 154, &cmd, 1);
    wifiDebug("the cmd value received from pc is : " + std::to_string(cmd));
    fxt_msg_init(answer, 188);
    fxt_msg_add_bool(answer, 154, cmd);
    if (cmd >= 3 && cmd <= 6 && !gWifiOn) {
        FXT_LOG("WIFI is not running");
        return FXT_ERR_FORMAT;
    }
    uint32_t channel = 0;
    uint32_t rate = 0;
    uint32_t power = 0;
    int ret = 0;
    switch (cmd) {
        case 1:
            if (!gWifiOn) {
                FXT_LOG("WIFI-start start");
                ret = hwk_wifiCtrl(1);
                FXT_LOG("WIFI-start end. return:%d.", ret);
                gWifiOn = ret == 0;
            }
            break;
        case 2:
            if (gWifiOn) {
                ret = hwk_wifiCtrl(0);
                gWifiOn = ret != 0;
            }
            break;
        case 3:
            if (!atomValue(msg, 155, 1, &channel)) {
                FXT_LOG("Tx get channel error");
                return FXT_ERR_FORMAT;
            }
            if (!atomValue(msg, 156, 2, &rate)) {
                FXT_LOG("Tx get rate error");
                return FXT_ERR_FORMAT;
            }
            if (!atomValue(msg, 157, 2, &power)) {
                FXT_LOG("Tx get power error");
                return FXT_ERR_FORMAT;
            }
            FXT_LOG("WIFI-TX-start start. channel:%u; power:%d; rate:%u", channel, static_cast<int16_t>(power), rate);
            ret =
                hwk_TxTest(1, static_cast<int16_t>(power), static_cast<uint16_t>(rate), static_cast<uint8_t>(channel));
            break;
        case 4:
            ret = hwk_TxTest(0, 0, 0, 0);
            break;
        case 5:
            if (!atomValue(msg, 155, 1, &channel)) {
                FXT_LOG("Rx get channel error");
                return FXT_ERR_FORMAT;
            }
            if (!atomValue(msg, 156, 2, &rate)) {
                FXT_LOG("Rx get rate error");
                return FXT_ERR_FORMAT;
            }
            ret = hwk_RxTest(1, static_cast<uint8_t>(channel), static_cast<uint16_t>(rate), nullptr);
            if (ret == 0) {
                g_wifi_rx_channel = static_cast<uint8_t>(channel);
            }
            break;
        case 6: {
            int count = 0;
            ret = hwk_RxTest(0, g_wifi_rx_channel, 0, &count);
            FXT_LOG("WIFI-RX-stop end. return:%d; cnt:%d.", ret, count);
            if (ret == 0) {
                fxt_msg_add_int(answer, 158, count);
            }
            break;
        }
        default:
            FXT_LOG("unknown operation: %u", cmd);
            wifiDebug("the subcmd is invalid");
            return FXT_ERR_INVALID;
    }
    if (ret != 0) {
        return FXT_ERR_FORMAT;
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_device_battery_voltage_check(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const uint8_t id = fxt_msg_get_cmd(msg);
    if (id == 224) {
        unsigned value = 0;
        if (fxt_read_adc(&value) != 0) {
            return FXT_ERR_FORMAT;
        }
        return fxt_handle_send_rsp_value(source, answer, 225, 151, static_cast<int32_t>(value));
    }
    if (id == 226) {
        if (fxt_write_adc_diff_value(fxt_msg_get_int(msg, 146), fxt_msg_get_int(msg, 147), fxt_msg_get_int(msg, 148),
                                     fxt_msg_get_int(msg, 149)) != 0) {
            return FXT_ERR_FORMAT;
        }
        return sendOk(source, answer, 227);
    }
    FXT_LOG("Invalid command id[%d]", id);
    return FXT_ERR_FORMAT;
}

int fxt_at_to_modem(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    if (fxt_msg_get_cmd(fxt_req(request)) != 232) {
        return FXT_OK;
    }
    return fxt_channel_switch(source, request, answer);
}

int fxt_read_dev_info(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    static char text[kDevInfoSize];
    memset(text, 0, sizeof(text));
    const int ret = fxt_read_dev_info_text(text, kDevInfoSize - 1);
    if (ret != 0) {
        return ret;
    }
    FXT_LOG("create_devinfo return OK. %s", text);
    fxt_msg_init(answer, 239);
    if (fxt_msg_add_string(answer, 200, text) != 0) {
        return FXT_ERR_FORMAT;
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_enter_idle(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int ret = fxt_make_ue_enter_idle();
    if (ret != 0) {
        return ret;
    }
    FXT_LOG("enter_idle return OK.");
    return sendOk(source, answer, 241);
}
