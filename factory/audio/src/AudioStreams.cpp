// The playback and capture layer under the software loops.
#define LOG_TAG "FTM"

#include "AudioStreams.h"

#include <log/log.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>

struct fxt_stream_out* out = nullptr;
struct fxt_stream_in* in = nullptr;
int first_start_play = 1;
int first_start_recd = 1;

namespace audio_fxt {

std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

LibraryState& state() {
    static LibraryState s;
    return s;
}

namespace {

constexpr unsigned kKernelFrameLimit = 29568;
constexpr unsigned long kSlowReadMs = 100;
constexpr unsigned long kFullBufferMs = 1000;
constexpr unsigned long kClockJumpMs = 9000;
constexpr long kMinWaitUs = 5000;

unsigned long wallMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<unsigned long>(ts.tv_sec) * 1000 + static_cast<unsigned long>(ts.tv_nsec) / 1000000;
}

/// The device for a stream call: opened only while neither stream is active.
DevicePtr streamDevice() {
    bool open;
    {
        std::lock_guard guard(libraryLock());
        open = first_start_play != 0 && first_start_recd != 0;
    }
    return acquire(open);
}

/// Opens the capture stream of a record in standby; called with the device lock and the input lock held.
void openCapture(fxt_audio_device& dev, fxt_stream_in& input, int devices) {
    dev.activeInput = &input;
    if (devices == AUDIO_FXT_IN_SECOND_MIC && dev.mode != 0) {
        input.config = pcm_config_vx_ul;
        input.stream = pcm_open(0, 3, PCM_IN, &input.config);
        dev.setEnum(PcmLOut, "ADC2");
        dev.set(PcmToCodec, 1);
    } else {
        const char* adc = devices == AUDIO_FXT_IN_SECOND_MIC ? "ADC2" : "ADC1";
        input.stream = pcm_open(0, 0, PCM_IN, &input.config);
        dev.setEnum(I2sLOut, adc);
        dev.setEnum(I2sROut, adc);
    }
    if (!pcm_is_ready(input.stream)) {
        ALOGE("cannot open pcm_in driver: %s", pcm_get_error(input.stream));
        pcm_close(input.stream);
        input.stream = nullptr;
        dev.activeInput = nullptr;
        return;
    }
    dev.inDevices = devices;
    const bool mic1 = (devices & (AUDIO_FXT_IN_MAIN_MIC | AUDIO_FXT_IN_HEADSET_MIC)) != 0;
    dev.set(Adc1Mic1Switch, mic1 ? 1 : 0);
    dev.set(Mic1HsSwitch, devices & AUDIO_FXT_IN_HEADSET_MIC);
    dev.set(Adc2Mic2Switch, devices & AUDIO_FXT_IN_SECOND_MIC);
    if ((devices & AUDIO_FXT_IN_MAIN_MIC) != 0) {
        dev.set(Mic1Volume, 20);
        dev.set(Adc1Gain, 103);
    } else if ((devices & AUDIO_FXT_IN_SECOND_MIC) != 0) {
        dev.set(Mic2Volume, 18);
        dev.set(Adc2Gain, 99);
    } else {
        dev.set(Mic1Volume, 20);
        dev.set(Adc1Gain, 119);
    }
    input.standby = false;
}

/// Opens the playback stream of a record in standby and routes it; called with both locks held. False when
/// the stream does not open.
bool openPlayback(fxt_audio_device& dev, fxt_stream_out& output, int devices) {
    const bool voice = dev.mode != 0;
    output.config = voice ? pcm_config_vx_dl : pcm_config_mm;
    output.stream = pcm_open(0, voice ? 3 : 0, PCM_OUT | PCM_MMAP | PCM_NOIRQ, &output.config);
    if (voice) {
        dev.setEnum(MonoDacInput, "PCML");
    } else {
        dev.setEnum(DacrInput, "I2SR");
        dev.setEnum(DaclInput, "I2SL");
    }
    output.kernelFrameLimit = kKernelFrameLimit;
    if (!pcm_is_ready(output.stream)) {
        ALOGE("cannot open pcm_out driver: %s", pcm_get_error(output.stream));
        pcm_close(output.stream);
        output.stream = nullptr;
        return false;
    }
    dev.outDevices = devices;
    const bool speaker = (devices & AUDIO_FXT_OUT_SPEAKER) != 0;
    const bool headset = (devices & (AUDIO_FXT_OUT_WIRED_HEADSET | AUDIO_FXT_OUT_WIRED_HEADPHONE)) != 0;
    dev.route(spk_mm_output, speaker ? 1 : 0);
    dev.route(hp_mm_output, headset ? 1 : 0);
    dev.route(rec_mm_output, (devices & AUDIO_FXT_OUT_EARPIECE) != 0 ? 1 : 0);
    dev.route(spk_vx_output, voice && speaker ? 1 : 0);
    dev.route(hp_vx_output, voice && headset ? 1 : 0);
    if (speaker) {
        dev.set(SpeakerVolume, 24);
        dev.set(StereoDacGain, 92, Index::Both);
    } else if ((devices & AUDIO_FXT_OUT_EARPIECE) != 0) {
        dev.set(ReceiverVolume, 31);
        dev.set(StereoDacGain, 100, Index::Both);
    } else {
        dev.set(HeadphoneVolume, 25, Index::Both);
        dev.set(StereoDacGain, 100, Index::Both);
    }
    dev.set(MonoDacMute, voice ? 0 : 1);
    dev.set(StereoDacMute, 0, Index::Both);
    output.standby = false;
    return true;
}

/// Waits for room in the kernel's buffer: false when it stayed full for over a second.
bool waitForRoom(fxt_stream_out& output) {
    unsigned long start = wallMs();
    const unsigned bufferFrames = pcm_get_buffer_size(output.stream);
    while (true) {
        const unsigned long now = wallMs();
        if (now - start > kClockJumpMs) {
            start = now;  // the wall clock jumped
        } else if (now - start > kFullBufferMs) {
            ALOGE("[out_write_deep_buffer]wait for kernel_frames consume timeout %lu!", now - start);
            return false;
        }
        unsigned avail = 0;
        timespec stamp{};
        if (pcm_get_htimestamp(output.stream, &avail, &stamp) != 0) {
            return true;
        }
        const unsigned queued = bufferFrames > avail ? bufferFrames - avail : 0;
        if (queued <= output.kernelFrameLimit) {
            return true;
        }
        const long us = static_cast<long>(queued - output.kernelFrameLimit) * 1000000 / 48000;
        std::this_thread::sleep_for(std::chrono::microseconds(std::max(us, kMinWaitUs)));
    }
}

}  // namespace

void waitOut(const pcm_config& config, size_t bytes) {
    const size_t frameBytes = config.channels * 2;
    if (frameBytes == 0 || config.rate == 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(bytes / frameBytes * 1000000 / config.rate));
}

}  // namespace audio_fxt

using namespace audio_fxt;

extern "C" ssize_t in_read(void* buffer, size_t bytes, int devices, int mode) {
    const unsigned long a = wallMs();
    const DevicePtr dev = streamDevice();
    if (!dev) {
        return -1;
    }
    fxt_stream_in* input;
    {
        std::lock_guard guard(libraryLock());
        if (first_start_recd != 0) {
            auto record = std::make_unique<fxt_stream_in>();
            record->config = pcm_config_mm_ul;
            record->device = dev;
            in = record.get();
            state().input = std::move(record);
            first_start_recd = 0;
        }
        input = in;
    }
    if (input == nullptr) {
        return -1;
    }
    {
        std::lock_guard devLock(dev->lock);
        dev->mode = mode == 2 ? 1 : 0;
    }
    std::unique_lock inLock(input->lock);
    const unsigned long b = wallMs();
    if (input->standby) {
        inLock.unlock();
        std::lock_guard devLock(dev->lock);
        inLock.lock();
        if (input->standby) {
            input->device = dev;
            openCapture(*dev, *input, devices);
        }
    }
    const unsigned long c = wallMs();
    int ret = input->stream != nullptr ? pcm_read(input->stream, buffer, static_cast<unsigned>(bytes)) : -1;
    if (ret != 0) {
        ALOGE("in_read : silence because fail to read %d bytes!", static_cast<int>(bytes));
        memset(buffer, 0, bytes);
        waitOut(input->config, bytes);
    }
    const unsigned long d = wallMs();
    if (d - a > kSlowReadMs) {
        ALOGW("in_read timeout, a %lu,b %lu,c %lu,d %lu,ret %d,instandby %ld\n", a, b, c, d, ret,
              static_cast<long>(input->standby));
    }
    return static_cast<ssize_t>(bytes);
}

extern "C" ssize_t out_write_deep_buffer(const void* buffer, size_t bytes, int devices) {
    const DevicePtr dev = streamDevice();
    if (!dev) {
        return -1;
    }
    fxt_stream_out* output;
    {
        std::lock_guard devLock(dev->lock);
        std::lock_guard guard(libraryLock());
        if (first_start_play != 0) {
            if (dev->activeOutput == nullptr) {
                auto record = std::make_unique<fxt_stream_out>();
                record->device = dev;
                dev->activeOutput = record.get();
                out = record.get();
                state().output = std::move(record);
            }
            first_start_play = 0;
        }
        output = out;
    }
    if (output == nullptr) {
        return -1;
    }
    std::unique_lock outLock(output->lock);
    if (output->standby) {
        outLock.unlock();
        std::lock_guard devLock(dev->lock);
        outLock.lock();
        if (output->standby) {
            output->device = dev;
            if (!openPlayback(*dev, *output, devices)) {
                return static_cast<ssize_t>(bytes);  // the next write tries again
            }
        }
    }
    if (!waitForRoom(*output)) {
        return static_cast<ssize_t>(bytes);
    }
    pcm_mmap_write(output->stream, buffer, static_cast<unsigned>(bytes & ~static_cast<size_t>(1)));
    return static_cast<ssize_t>(bytes);
}

int audio_fxt::inputStandby() {
    fxt_stream_in* input;
    {
        std::lock_guard guard(libraryLock());
        input = in;
    }
    if (input == nullptr) {
        return 0;
    }
    const DevicePtr dev = input->device;
    {
        std::lock_guard devLock(dev->lock);
        std::lock_guard inLock(input->lock);
        if (input->standby) {
            return 0;
        }
        pcm_close(input->stream);
        input->stream = nullptr;
        input->standby = true;
        dev->mode = 0;
        dev->activeInput = nullptr;
        dev->setEnum(I2sLOut, "PDML");
        dev->setEnum(I2sROut, "PDMR");
        if (softwareLoopRuns(*dev)) {
            return 0;  // the loop reads on, from the same record
        }
    }
    release(dev);
    std::unique_ptr<fxt_stream_in> gone;  // let go of outside the lock: it may hold the device last
    std::lock_guard guard(libraryLock());
    gone = std::move(state().input);
    in = nullptr;
    first_start_recd = 1;
    return 0;
}

int audio_fxt::outputStandby() {
    fxt_stream_out* output;
    {
        std::lock_guard guard(libraryLock());
        output = out;
    }
    if (output == nullptr) {
        return 0;
    }
    const DevicePtr dev = output->device;
    {
        std::lock_guard devLock(dev->lock);
        std::lock_guard outLock(output->lock);
        if (output->standby) {
            return 0;
        }
        dev->set(StereoDacMute, 1, Index::Both);
        dev->setEnum(DaclInput, "ZERO");
        dev->setEnum(DacrInput, "ZERO");
        pcm_close(output->stream);
        output->stream = nullptr;
        output->standby = true;
        if (softwareLoopRuns(*dev)) {
            return 0;  // the loop writes on, through the same record
        }
        {
            std::lock_guard guard(libraryLock());
            first_start_play = 1;
        }
        dev->activeOutput = nullptr;
    }
    release(dev);
    std::unique_ptr<fxt_stream_out> gone;  // let go of outside the lock: it may hold the device last
    std::lock_guard guard(libraryLock());
    gone = std::move(state().output);
    out = nullptr;
    return 0;
}

extern "C" int do_input_standby(void) {
    std::lock_guard sequence(deviceSequence());
    return inputStandby();
}

extern "C" int do_output_standby(void) {
    std::lock_guard sequence(deviceSequence());
    return outputStandby();
}
