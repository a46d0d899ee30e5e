#define LOG_TAG "fxt-local"

#include "FxtLocal.h"

#include <cutils/properties.h>
#include <dlfcn.h>
#include <log/log.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "audio_fxt.h"
#include "common/FileIo.h"

namespace fxt_local {

namespace {

constexpr const char* kCommandProperty = "debug.fxt.local.cmd";
constexpr const char* kStartProperty = "debug.start.fxt.local";
constexpr const char* kStateProperty = "init.svc.fxt-local";
constexpr const char* kVibrator = "/sys/class/timed_output/vibrator/enable";
constexpr int kStopTries = 10;
constexpr auto kStopWait = std::chrono::milliseconds(300);
constexpr size_t kTextMax = 100;

enum Command {
    kPowerOff = 0,
    kAudioOff = 10,
    kVibratorOff = 20,
    kVibratorOn = 21,
    kPrintSerial = 31,
    kPrintBuildId = 32,
};

/// The audio loop type of commands 11 to 16.
std::optional<int> loopType(int command) {
    switch (command) {
        case 11:
            return 4;
        case 12:
            return 9;
        case 13:
            return 10;
        case 14:
            return 6;
        case 15:
            return 5;
        case 16:
            return 11;
        default:
            return std::nullopt;
    }
}

bool softwareLoop(int type) {
    return type == 10 || type == 11;
}

void logError(int code, const char* function, int line) {
    ALOGE("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, line, function, code, errno);
}

/// The whole decimal number of a command text, blanks and a line end around it allowed; none for anything else,
/// which is no command: a typo, --help or "0x15" must not power the unit off.
std::optional<int> parseCommand(const char* text) {
    const char* digits = text + strspn(text, " \t");
    if (*digits < '0' || *digits > '9') {
        return std::nullopt;  // strtol would take a sign, so that "-0" would power the unit off
    }
    char* end = nullptr;
    errno = 0;
    const long value = strtol(digits, &end, 10);
    if (end == digits || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') {
        ++end;
    }
    if (*end != '\0') {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int printProperty(const char* name) {
    char value[kTextMax] = {};
    if (property_get(name, value, "") <= 0) {
        printf("<unknow>\n");
    } else {
        printf("%s\n", value);
    }
    return 0;
}

/// The audio library's entry, loaded for one use; released by the destructor unless kept.
class AudioLibrary {
public:
    AudioLibrary() {
        mHandle = dlopen(AUDIO_FXT_LIBRARY, RTLD_LAZY);
        if (mHandle != nullptr) {
            mLoop = reinterpret_cast<codec_loop_test_fn>(dlsym(mHandle, AUDIO_FXT_LOOP_ENTRY));
        }
        if (mLoop == nullptr) {
            ALOGE("call dlopen fail: - %s", dlerror());
        }
    }
    ~AudioLibrary() {
        if (mHandle != nullptr) {
            dlclose(mHandle);
        }
    }
    AudioLibrary(const AudioLibrary&) = delete;
    AudioLibrary& operator=(const AudioLibrary&) = delete;

    codec_loop_test_fn loop() const { return mLoop; }

private:
    void* mHandle = nullptr;
    codec_loop_test_fn mLoop = nullptr;
};

int audioOff() {
    AudioLibrary library;
    if (library.loop() == nullptr) {
        return kMissing;
    }
    ALOGI("start call codec_loop_test. disable all audio");
    // The software loops (10, 11) end with the service that runs them; 7 and 8 are not used here.
    for (int type : {4, 9, 6, 5}) {
        library.loop()(type, 0);
    }
    ALOGI("end call codec_loop_test.");
    return 0;
}

int audioOn(int type) {
    if (const int r = audioOff(); r != 0) {
        return r;
    }
    AudioLibrary library;
    if (library.loop() == nullptr) {
        return kMissing;
    }
    ALOGI("will call codec_loop_test. enable: %d; type: %d", 1, type);
    // A software loop's call returns only when the loop is switched off; until init stops the service, the
    // library stays loaded and the loop runs.
    library.loop()(type, 1);
    if (!softwareLoop(type)) {
        ALOGI("stop call codec_loop_test.");
    }
    return 0;
}

int vibrator(const char* value) {
    if (const int r = common::writeSysfs(kVibrator, value); r != 0) {
        ALOGE("Open file \"%s\" fail: %d - %s", kVibrator, -r, strerror(-r));
        errno = -r;
        logError(kMissing, __func__, __LINE__);
        return kMissing;
    }
    return 0;
}

int execute(int command) {
    if (const auto type = loopType(command)) {
        return audioOn(*type);
    }
    switch (command) {
        case kPowerOff:
            if (property_set("sys.powerctl", "shutdown") != 0) {
                ALOGE("Try to shutdown the machine failed!");
                logError(kMissing, __func__, __LINE__);
                return kMissing;
            }
            return 0;
        case kAudioOff:
            return audioOff();
        case kVibratorOff:
            return vibrator("0");
        case kVibratorOn:
            return vibrator("30000");
        case kPrintSerial:
            return printProperty("ro.serialno");
        case kPrintBuildId:
            return printProperty("ro.build.display.zbid");
        default:
            return 0;
    }
}

bool serviceRunning() {
    char state[kTextMax] = {};
    property_get(kStateProperty, state, "");
    return strcmp(state, "running") == 0;
}

}  // namespace

int runShell(const char* text) {
    ALOGI("I'm shell command");
    const auto command = parseCommand(text);
    if (!command) {
        ALOGE("not a command: %s", text);
        return kPropertyFailure;
    }
    ALOGI("receive command: %d", *command);
    if (*command == kPrintSerial || *command == kPrintBuildId) {
        return execute(*command);
    }
    const std::string value = std::to_string(*command);
    if (property_set(kCommandProperty, value.c_str()) != 0) {
        ALOGE("failed to set property \"%s\" with %s", kCommandProperty, value.c_str());
        return kPropertyFailure;
    }
    ALOGI("set property \"%s\" with %s", kCommandProperty, value.c_str());
    // The service runs one command per start: an instance still running (a software loop) is stopped first.
    for (int i = 0; i < kStopTries && serviceRunning(); ++i) {
        property_set(kStartProperty, "0");
        std::this_thread::sleep_for(kStopWait);
    }
    if (property_set(kStartProperty, "1") != 0) {
        ALOGE("start service: %s failed", "fxt-local");
        return kPropertyFailure;
    }
    ALOGI("start service: %s", "fxt-local");
    return 0;
}

int runService() {
    ALOGI("I'm service");
    char text[kTextMax] = {};
    if (property_get(kCommandProperty, text, "") <= 0) {
        ALOGE("failed to get property \"%s\"", kCommandProperty);
        return kPropertyFailure;
    }
    const auto command = parseCommand(text);
    if (!command) {
        ALOGE("not a command: %s", text);
        return kPropertyFailure;
    }
    ALOGI("receive command: %d", *command);
    return execute(*command);
}

}  // namespace fxt_local
