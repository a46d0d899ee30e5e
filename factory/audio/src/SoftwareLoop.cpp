// Copies captured audio to playback on a thread of its own, chunk by chunk through a ring buffer,
// while the call that started it blocks until another call stops it. The two calls and the thread
// meet in the shared device: the starter sets its devices and mode, the thread checks its stop
// flag after each chunk, and the switch-off sets that flag, joins the thread and releases the
// device. The sequence lock is taken before the device's own lock.
#define LOG_TAG "FTM"

#include "SoftwareLoop.h"

#include <log/log.h>

#include <array>
#include <cstdint>
#include <thread>

#include "AudioDevice.h"
#include "AudioStreams.h"

namespace audio_fxt {

namespace {

// Holds a whole number of either chunk, 4 of 4224 or 24 of 704 bytes, so wrapping leaves no unused
// tail.
constexpr size_t kRingBytes = 16896;
constexpr size_t kVoiceChunk = 704;    // 44 ms of 8000 Hz mono
constexpr size_t kNormalChunk = 4224;  // 24 ms of 44100 Hz stereo
constexpr int kHeadsetLoop = 10;
constexpr auto kCodecSettle = std::chrono::milliseconds(200);

void loop(const DevicePtr& dev) {
    std::array<uint8_t, kRingBytes> ring{};
    int inDevices;
    int outDevices;
    size_t chunk;
    {
        std::lock_guard guard(dev->lock);
        inDevices = dev->inDevices;
        outDevices = dev->outDevices;
        chunk = dev->mode == 2 ? kVoiceChunk : kNormalChunk;
    }
    const pcm_config& pace = chunk == kVoiceChunk ? pcm_config_vx_ul : pcm_config_mm_ul;
    size_t pos = 0;
    bool stop = false;
    while (!stop) {
        int mode;
        {
            std::lock_guard guard(dev->lock);
            mode = dev->mode;
        }
        // A stream call that cannot use the device returns at once: the loop waits out the chunk's time
        // instead, so that it keeps the stream's pace rather than spin.
        const bool read = in_read(ring.data() + pos, chunk, inDevices, mode) >= 0;
        const bool written = out_write_deep_buffer(ring.data() + pos, chunk, outDevices) >= 0;
        if (!read || !written) {
            waitOut(pace, chunk);
        }
        pos += chunk;
        if (pos + chunk > ring.size()) {
            pos = 0;
        }
        std::lock_guard guard(dev->lock);
        stop = dev->stop;
    }
    inputStandby();
    outputStandby();
}

}  // namespace

int softwareLoopOn(int type) {
    ALOGI("%s", type == kHeadsetLoop ? "-hpmic_to_spk_loop_test-\n" : "-submic_to_hp_loop_test-\n");
    // Held until the loop runs, so that a switch-off or a standby finds either no loop or a running one.
    std::unique_lock sequence(deviceSequence());
    const DevicePtr dev = acquire(true);
    if (!dev) {
        return 1;
    }
    int result = 0;
    {
        std::lock_guard guard(dev->lock);
        if (softwareLoopRuns(*dev)) {
            ALOGE("a software loop runs already");
            return 1;
        }
        if (type == kHeadsetLoop) {
            dev->inDevices = AUDIO_FXT_IN_HEADSET_MIC;
            dev->outDevices = AUDIO_FXT_OUT_SPEAKER;
            dev->mode = 1;
        } else {
            dev->inDevices = AUDIO_FXT_IN_SECOND_MIC;
            dev->outDevices = AUDIO_FXT_OUT_WIRED_HEADSET;
            dev->mode = 2;
        }
        dev->stop = false;
        // The thread keeps its own copy of the pointer, so the device outlives a release; its
        // first lock waits until this block ends.
        dev->loopThread = std::thread(loop, dev);
    }
    if (type != kHeadsetLoop) {
        std::this_thread::sleep_for(kCodecSettle);
        writeCodecRegister("0xc9 0x35");
        result = writeCodecRegister("0xc3 0x63");
    }
    std::unique_lock guard(dev->lock);
    dev->threadStarted = true;
    // The device lock is already held here, so a switch-off let in by this unlock can set the flag
    // only once the wait below has freed it.
    sequence.unlock();
    dev->stopped.wait(guard, [&] { return dev->stop; });
    return result;
}

int softwareLoopOff(int type) {
    std::lock_guard sequence(deviceSequence());
    const DevicePtr dev = acquire(true);
    if (!dev) {
        return 1;
    }
    std::thread thread;
    {
        std::lock_guard guard(dev->lock);
        dev->stop = true;
        // Moved out under the lock but joined after it is freed, because the loop needs this lock
        // to see the flag. Without a loop the thread is empty and the join is skipped.
        thread = std::move(dev->loopThread);
        dev->threadStarted = false;
    }
    dev->stopped.notify_all();
    if (type != kHeadsetLoop) {
        writeCodecRegister("0xc3 0xdf");
    }
    if (thread.joinable()) {
        thread.join();
    }
    release(dev);
    return 0;
}

}  // namespace audio_fxt
