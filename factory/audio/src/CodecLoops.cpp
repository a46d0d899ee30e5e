// The codec loops (types 4 to 9): side-tone paths inside the codec, set up with mixer controls, and the FM
// route. Each switch-off releases the device, so every factory request starts from a freshly opened mixer,
// except while a software loop runs on it: the loop's thread and its waiting starting call hold that device
// (the stop flag is in it) until the loop's own switch-off, which releases it.
#define LOG_TAG "FTM"

#include <log/log.h>

#include <optional>

#include "AudioDevice.h"
#include "SoftwareLoop.h"

namespace audio_fxt {

namespace {

/// One control value of a loop's switch-on.
struct Setting {
    Ctl ctl;
    int value;
    Index index = Index::First;
};

/// A side-tone loop, switched on in the order of its fields: input selection, path, side-tone volume,
/// microphone volume, then boost and output volume in the order that the loop's codec setting needs.
struct CodecLoop {
    int type;
    const char* sideToneMux;
    Ctl pgaMux;
    const char* pgaSource;
    const route_setting* table;  ///< the path: this table, or "Rec Mixer Side Tone Switch" when null
    int sideToneVolume;
    Ctl mic;  ///< Mic1Volume or Mic2Volume: saved, set, and restored at switch-off
    int micVolume;
    std::optional<Ctl> boost;  ///< raised to 1 by the switch-on, back to 0 at switch-off
    Setting output;
    bool boostBeforeOutput;
};

const CodecLoop kLoops[] = {
    {4, "MIC1PGA", Mic1PgaMux, "HPMIC", nullptr, 26, Mic1Volume, 30, Mic1Boost, {ReceiverVolume, 26}, false},
    {5,
     "MIC1PGA",
     Mic1PgaMux,
     "MIC1",
     hp_miclp_output,
     31,
     Mic1Volume,
     30,
     Mic1Boost,
     {HeadphoneVolume, 25, Index::Both},
     true},
    {6,
     "MIC2PGA",
     Mic2PgaMux,
     "MIC2",
     hp_miclp_output,
     26,
     Mic2Volume,
     25,
     Mic2Boost,
     {HeadphoneVolume, 30, Index::Both},
     true},
    {7, "MIC1PGA", Mic1PgaMux, "MIC1", nullptr, 30, Mic1Volume, 35, std::nullopt, {ReceiverVolume, 28}, false},
    {8, "MIC2PGA", Mic2PgaMux, "MIC2", nullptr, 26, Mic2Volume, 25, Mic2Boost, {ReceiverVolume, 26}, true},
    {9,
     "MIC1PGA",
     Mic1PgaMux,
     "HPMIC",
     hpmic_hp_output,
     30,
     Mic1Volume,
     35,
     std::nullopt,
     {HeadphoneVolume, 23, Index::Both},
     false},
};

const CodecLoop* findLoop(int type) {
    for (const CodecLoop& loop : kLoops) {
        if (loop.type == type) {
            return &loop;
        }
    }
    return nullptr;
}

std::optional<int>& savedVolume(fxt_audio_device& dev, Ctl mic) {
    return mic == Mic1Volume ? dev.savedMic1Volume : dev.savedMic2Volume;
}

int path(fxt_audio_device& dev, const CodecLoop& loop, int value) {
    return loop.table != nullptr ? dev.route(loop.table, value) : dev.set(RecSideToneSwitch, value);
}

int switchOn(fxt_audio_device& dev, const CodecLoop& loop) {
    int r;
    if ((r = dev.setEnum(SideToneMux, loop.sideToneMux)) != 0 || (r = dev.setEnum(loop.pgaMux, loop.pgaSource)) != 0 ||
        (r = path(dev, loop, 1)) != 0 || (r = dev.set(SideToneVolume, loop.sideToneVolume)) != 0) {
        return r;
    }
    // A second switch-on finds the volume it raised itself: the one to restore is the first switch-on's.
    std::optional<int>& saved = savedVolume(dev, loop.mic);
    if (!saved) {
        const int current = mixer_ctl_get_value(dev.ctls[loop.mic], 0);
        if (current < 0) {
            return current;
        }
        saved = current;
    }
    if ((r = dev.set(loop.mic, loop.micVolume)) != 0) {
        return r;
    }
    if (loop.boost && loop.boostBeforeOutput && (r = dev.set(*loop.boost, 1)) != 0) {
        return r;
    }
    if ((r = dev.set(loop.output.ctl, loop.output.value, loop.output.index)) != 0) {
        return r;
    }
    if (loop.boost && !loop.boostBeforeOutput) {
        r = dev.set(*loop.boost, 1);
    }
    return r;
}

int switchOff(fxt_audio_device& dev, const CodecLoop& loop) {
    int r = path(dev, loop, 0);
    // Only a value saved by this device's switch-on is restored: a fresh device never saw the old volume.
    std::optional<int>& saved = savedVolume(dev, loop.mic);
    if (r == 0 && saved) {
        r = dev.set(loop.mic, *saved);
        saved.reset();
    }
    if (r == 0 && loop.boost) {
        r = dev.set(*loop.boost, 0);
    }
    return r;
}

int codecLoop(const CodecLoop& loop, bool enable) {
    std::lock_guard sequence(deviceSequence());
    const DevicePtr dev = acquire(true);
    if (!dev) {
        return 1;
    }
    if (enable) {
        std::lock_guard guard(dev->lock);
        return switchOn(*dev, loop);
    }
    int r;
    bool looping;
    {
        std::lock_guard guard(dev->lock);
        r = switchOff(*dev, loop);
        looping = softwareLoopRuns(*dev);
    }
    if (!looping) {
        release(dev);
    }
    return r;
}

}  // namespace

}  // namespace audio_fxt

extern "C" int codec_loop_test(int type, int enable) {
    if (const audio_fxt::CodecLoop* loop = audio_fxt::findLoop(type)) {
        return audio_fxt::codecLoop(*loop, enable == 1);
    }
    if (type == 10 || type == 11) {
        return enable == 1 ? audio_fxt::softwareLoopOn(type) : audio_fxt::softwareLoopOff(type);
    }
    return 0;
}

extern "C" void codec_fm_hp_enable(int flag) {
    std::lock_guard sequence(audio_fxt::deviceSequence());
    const audio_fxt::DevicePtr dev = audio_fxt::acquire(true);
    if (!dev) {
        return;
    }
    if (flag != 0) {
        std::lock_guard guard(dev->lock);
        dev->route(hp_fm_output, 1);
        dev->set(audio_fxt::LineVolume, 29, audio_fxt::Index::Both);
        dev->set(audio_fxt::HeadphoneVolume, 29, audio_fxt::Index::Both);
        return;
    }
    bool looping;
    {
        std::lock_guard guard(dev->lock);
        dev->route(hp_fm_output, 0);
        looping = audio_fxt::softwareLoopRuns(*dev);
    }
    if (!looping) {
        audio_fxt::release(dev);
    }
}
