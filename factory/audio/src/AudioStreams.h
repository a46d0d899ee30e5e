#pragma once
// The playback and capture streams of the software loops, and the library's state behind its exported names.

#include <memory>
#include <mutex>

#include "AudioDevice.h"

struct fxt_stream_out {
    pcm_config config{};
    pcm* stream = nullptr;
    bool standby = true;
    std::mutex lock;
    audio_fxt::DevicePtr device;
    /// Frames that may wait in the kernel's buffer before a write waits for room.
    unsigned kernelFrameLimit = 29568;
};

struct fxt_stream_in {
    pcm_config config{};
    pcm* stream = nullptr;
    bool standby = true;
    std::mutex lock;
    audio_fxt::DevicePtr device;
};

namespace audio_fxt {

/// What the exported pointers point at; guarded by libraryLock().
struct LibraryState {
    DevicePtr device;
    std::unique_ptr<fxt_stream_out> output;
    std::unique_ptr<fxt_stream_in> input;
};

std::mutex& libraryLock();
LibraryState& state();

/// Waits as long as `bytes` last at the stream's rate, so that a loop whose stream fails keeps its pace.
void waitOut(const pcm_config& config, size_t bytes);

/// The standbys without the sequence lock: for the loop's own thread, which ends while its switch-off holds
/// it. A standby while the loop runs closes the stream, which the loop's next call opens again, but leaves
/// the loop its device and the stream's record.
int inputStandby();
int outputStandby();

}  // namespace audio_fxt
