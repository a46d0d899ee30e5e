#define LOG_TAG "FTM"

#include "SoftwareLoop.h"

#include <log/log.h>

#include <array>
#include <cstdint>
#include <thread>

#include "AudioDevice.h"

namespace audio_fxt {

namespace {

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
    size_t pos = 0;
    bool stop = false;
    while (!stop) {
        int mode;
        {
            std::lock_guard guard(dev->lock);
            mode = dev->mode;
        }
        in_read(ring.data() + pos, chunk, inDevices, mode);
        out_write_deep_buffer(ring.data() + pos, chunk, outDevices);
        pos += chunk;
        if (pos + chunk > ring.size()) {
            pos = 0;
        }
        std::lock_guard guard(dev->lock);
        stop = dev->stop;
    }
    do_input_standby();
    do_output_standby();
}

}  // namespace

int softwareLoopOn(int type) {
    ALOGI("%s", type == kHeadsetLoop ? "-hpmic_to_spk_loop_test-\n" : "-submic_to_hp_loop_test-\n");
    const DevicePtr dev = acquire(true);
    if (!dev) {
        return 1;
    }
    int result = 0;
    {
        std::lock_guard guard(dev->lock);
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
        if (dev->loopThread.joinable()) {
            ALOGE("a software loop runs already");
            return 1;
        }
        dev->loopThread = std::thread(loop, dev);
    }
    if (type != kHeadsetLoop) {
        std::this_thread::sleep_for(kCodecSettle);
        writeCodecRegister("0xc9 0x35");
        result = writeCodecRegister("0xc3 0x63");
    }
    std::unique_lock guard(dev->lock);
    dev->threadStarted = true;
    dev->stopped.wait(guard, [&] { return dev->stop; });
    return result;
}

int softwareLoopOff(int type) {
    const DevicePtr dev = acquire(true);
    if (!dev) {
        return 1;
    }
    std::thread thread;
    {
        std::lock_guard guard(dev->lock);
        dev->stop = true;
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
