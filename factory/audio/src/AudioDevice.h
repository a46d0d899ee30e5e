#pragma once
// The audio device of the process and its two streams.
//
// The device is shared: the codec loops, the streams, a running software loop (its thread and the starting call
// that waits for it) and the FM route each hold it while they use it. "Releasing" it only takes it away from the
// process (adev becomes NULL, the next user opens a fresh mixer); the mixer closes once its last user lets go.
//
// Locks, outermost first: the sequence lock, the device lock, a stream's lock, the library lock. Switch-ons,
// switch-offs and standbys take the sequence lock for their whole change of the device (a software loop's
// switch-on until its thread runs), so that each finds the device as the one before it left it: a switch-off
// however close behind a switch-on ends the loop that it started, and nothing takes a running loop's device.
// The loop's thread never takes it. A stream that needs (re)opening lets go of its own lock and takes the
// device lock first. The library lock guards only the exported pointers and flags, and nothing else is taken
// while it is held.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio_fxt.h"

namespace audio_fxt {

/// The controls looked up when the device opens, in that order.
enum Ctl {
    DacrInput,
    DaclInput,
    StereoDacMute,
    MonoDacInput,
    MonoDacMute,
    I2sLOut,
    I2sROut,
    PcmLOut,
    PcmROut,
    SpeakerVolume,
    HeadphoneVolume,
    ReceiverVolume,
    LineVolume,
    MonoDacGain,
    StereoDacGain,
    Adc1Gain,
    Adc2Gain,
    Mic1Volume,
    Mic2Volume,
    Mic1HsSwitch,
    Mic2HsSwitch,
    Adc1Mic1Switch,
    Adc2Mic2Switch,
    RecMonoVoiceSwitch,
    RecSideToneSwitch,
    PcmToCodec,
    SideToneVolume,
    SideToneMux,
    Mic1PgaMux,
    Mic2PgaMux,
    Mic1Boost,  ///< optional
    Mic2Boost,  ///< optional
    CtlCount,
};

/// Both values of a stereo control, or value 0 only.
enum class Index { First, Both };

using DevicePtr = std::shared_ptr<fxt_audio_device>;

}  // namespace audio_fxt

struct fxt_audio_device {
    fxt_audio_device() = default;
    ~fxt_audio_device();
    fxt_audio_device(const fxt_audio_device&) = delete;
    fxt_audio_device& operator=(const fxt_audio_device&) = delete;

    /// Sets a control; 0, or the mixer's error. A missing control is an error, except that an optional one
    /// (the boosts) is skipped.
    int set(audio_fxt::Ctl ctl, int value, audio_fxt::Index index = audio_fxt::Index::First);
    int setEnum(audio_fxt::Ctl ctl, const char* text);
    /// Applies a route table: each row's text (or "ZERO" for 0), else `value` on every index of its control.
    int route(const route_setting* table, int value);

    mixer* mix = nullptr;
    mixer_ctl* ctls[audio_fxt::CtlCount] = {};
    /// Microphone volumes saved by a codec loop's switch-on in this device's lifetime.
    std::optional<int> savedMic1Volume;
    std::optional<int> savedMic2Volume;
    int inDevices = 0;
    int outDevices = 0;
    int mode = 0;
    std::mutex lock;  ///< the device lock
    std::condition_variable stopped;
    bool stop = false;  ///< under `lock`
    bool threadStarted = false;
    std::thread loopThread;
    fxt_stream_in* activeInput = nullptr;
    fxt_stream_out* activeOutput = nullptr;
};

namespace audio_fxt {

/// The sequence lock (see above).
std::mutex& deviceSequence();

/// True while a software loop runs on the device; called with the device lock held.
bool softwareLoopRuns(const fxt_audio_device& dev);

/// The process's device, opened first when there is none and `open` is set. Null when it cannot be opened or
/// a required control is missing.
DevicePtr acquire(bool open);
/// Takes `device` away from the process, if it is still the process's device.
void release(const DevicePtr& device);

/// Writes one codec register text (with its line feed) into the codec's register file: 0, or -errno.
int writeCodecRegister(const char* text);

}  // namespace audio_fxt
