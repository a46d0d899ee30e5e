// The device: its mixer and controls, and who holds it.
#define LOG_TAG "FTM"

#include "AudioDevice.h"

#include <log/log.h>

#include <cerrno>
#include <string>

#include "AudioStreams.h"
#include "common/FileIo.h"

struct fxt_audio_device* adev = nullptr;
int adev_opened = 0;

namespace audio_fxt {

namespace {

constexpr const char* kCodecRegisterFile = "/sys/devices/platform/tolva_codec/qv4180_reg";

constexpr const char* kCtlNames[CtlCount] = {
    "DACR Input",
    "DACL Input",
    "Stereo DAC Mute",
    "Mono DAC input",
    "Mono DAC Mute",
    "I2sL Out",
    "I2sR Out",
    "PcmL Out",
    "PcmR Out",
    "Speaker Volume",
    "Headphone Volume",
    "Receiver Volume",
    "Line Volume",
    "Mono DAC Gain",
    "Stereo DAC Gain",
    "ADC1 Gain",
    "ADC2 Gain",
    "MIC1 Volume",
    "MIC2 Volume",
    "MIC1-HS Switch",
    "MIC2-HS Switch",
    "Adc1 Mixer Mic1 Input Switch",
    "Adc2 Mixer Mic2 Input Switch",
    "Rec Mixer Mono Voice Switch",
    "Rec Mixer Side Tone Switch",
    "Pcm To Codec",
    "sideTn Volume",
    "sideTn mux",
    "mic1Pga mux",
    "mic2Pga mux",
    "MIC1 Boost",
    "MIC2 Boost",
};

bool optional(Ctl ctl) {
    return ctl == Mic1Boost || ctl == Mic2Boost;
}

DevicePtr openDevice() {
    auto device = std::make_shared<fxt_audio_device>();
    device->mix = mixer_open(0);
    if (device->mix == nullptr) {
        ALOGE("Unable to open the mixer, aborting.");
        return nullptr;
    }
    bool complete = true;
    for (int i = 0; i < CtlCount; ++i) {
        device->ctls[i] = mixer_get_ctl_by_name(device->mix, kCtlNames[i]);
        complete = complete && (device->ctls[i] != nullptr || optional(static_cast<Ctl>(i)));
    }
    if (!complete) {
        ALOGE("Unable to locate all mixer controls, aborting.");
        return nullptr;  // the destructor closes the mixer
    }
    return device;
}

}  // namespace

std::mutex& deviceSequence() {
    static std::mutex lock;
    return lock;
}

bool softwareLoopRuns(const fxt_audio_device& dev) {
    return dev.loopThread.joinable();
}

DevicePtr acquire(bool open) {
    std::lock_guard guard(libraryLock());
    if (!state().device && open) {
        state().device = openDevice();
        adev = state().device.get();
        adev_opened = state().device ? 1 : 0;
    }
    return state().device;
}

void release(const DevicePtr& device) {
    std::lock_guard guard(libraryLock());
    if (device && state().device == device) {
        state().device.reset();
        adev = nullptr;
        adev_opened = 0;
    }
}

int writeCodecRegister(const char* text) {
    const int r = common::writeSysfs(kCodecRegisterFile, std::string(text) + "\n");
    if (r != 0) {
        ALOGE("cannot write \"%s\" to %s: %d", text, kCodecRegisterFile, r);
    }
    return r;
}

}  // namespace audio_fxt

using audio_fxt::Ctl;
using audio_fxt::Index;

fxt_audio_device::~fxt_audio_device() {
    // The loop thread is joined by the switch-off; a thread that let go of the device last cannot join itself.
    if (loopThread.joinable()) {
        if (loopThread.get_id() == std::this_thread::get_id()) {
            loopThread.detach();
        } else {
            loopThread.join();
        }
    }
    if (mix != nullptr) {
        mixer_close(mix);
    }
}

int fxt_audio_device::set(Ctl ctl, int value, Index index) {
    mixer_ctl* c = ctls[ctl];
    if (c == nullptr) {
        return audio_fxt::optional(ctl) ? 0 : -ENODEV;
    }
    int r = mixer_ctl_set_value(c, 0, value);
    if (r == 0 && index == Index::Both) {
        r = mixer_ctl_set_value(c, 1, value);
    }
    if (r != 0) {
        ALOGE("cannot set %s to %d: %d", audio_fxt::kCtlNames[ctl], value, r);
    }
    return r;
}

int fxt_audio_device::setEnum(Ctl ctl, const char* text) {
    mixer_ctl* c = ctls[ctl];
    const int r = c != nullptr ? mixer_ctl_set_enum_by_string(c, text) : -ENODEV;
    if (r != 0) {
        ALOGE("cannot set %s to %s: %d", audio_fxt::kCtlNames[ctl], text, r);
    }
    return r;
}

int fxt_audio_device::route(const route_setting* table, int value) {
    for (const route_setting* row = table; row->ctl_name != nullptr; ++row) {
        mixer_ctl* c = mixer_get_ctl_by_name(mix, row->ctl_name);
        if (c == nullptr) {
            ALOGE("no mixer control %s", row->ctl_name);
            return -ENODEV;
        }
        int r = 0;
        if (row->strval != nullptr) {
            r = mixer_ctl_set_enum_by_string(c, value != 0 ? row->strval : "ZERO");
        } else {
            for (unsigned i = 0; r == 0 && i < mixer_ctl_get_num_values(c); ++i) {
                r = mixer_ctl_set_value(c, i, value);
            }
        }
        if (r != 0) {
            ALOGE("cannot set %s to %d: %d", row->ctl_name, value, r);
            return r;
        }
    }
    return 0;
}

extern "C" int is_adev_or_adev_mixer_ctls_null(void) {
    const audio_fxt::DevicePtr device = audio_fxt::acquire(false);
    if (!device) {
        return 1;
    }
    for (int i = 0; i < audio_fxt::CtlCount; ++i) {
        if (device->ctls[i] == nullptr && !audio_fxt::optional(static_cast<Ctl>(i))) {
            return 1;
        }
    }
    return 0;
}
