// PCM streams. Capture is paced as a card paces it: a read returns once its frames have been captured, at the
// stream's rate from its first read. Playback queues into the card's buffer and waits while it is full.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CardConnection.h"
#include "tinyalsa/asoundlib.h"

namespace {

using Clock = std::chrono::steady_clock;

/// How long a write waits for room in a buffer that does not drain before it gives up.
constexpr auto kWriteTimeout = std::chrono::seconds(3);

// S24_LE samples occupy four bytes each, so a stereo S24_LE frame is 8 bytes and a stereo S16_LE
// frame 4. The result serves as a divisor, which is why pcm_open refuses zero channels.
unsigned int frameBytes(const pcm_config& config) {
    const unsigned int sample = config.format == PCM_FORMAT_S32_LE   ? 4
                                : config.format == PCM_FORMAT_S24_LE ? 4
                                : config.format == PCM_FORMAT_S8     ? 1
                                                                     : 2;
    return config.channels * sample;
}

}  // namespace

// Holds the connection, a copy of the caller's configuration and the capture clock. Reads and
// writes check ready first, and it becomes true only once the card has accepted the stream.
struct pcm {
    tinyalsa::CardConnection card;
    pcm_config config{};
    unsigned int flags = 0;
    bool ready = false;
    std::string error;
    bool capturing = false;
    Clock::time_point captureStart;
    unsigned long long framesCaptured = 0;

    int fail(const char* what, int err) {
        // The text is built before errno is set, since the string and strerror calls may change
        // errno. The fixed -1 lets callers return the result of fail directly.
        error = std::string(what) + ": " + strerror(err);
        errno = err;
        return -1;
    }
};

extern "C" {

// A failed open still returns an object, with ready false and the reason in its error text, so the
// caller has to pass it to pcm_close as well.
struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags, const struct pcm_config* config) {
    auto* p = new pcm;
    if (config == nullptr || config->channels == 0 || config->rate == 0) {
        p->fail("cannot open the stream", EINVAL);
        return p;
    }
    p->config = *config;
    p->flags = flags;
    const std::string purpose = "pcm\t" + std::to_string(device) + "\t" + ((flags & PCM_IN) != 0 ? "in" : "out") +
                                "\t" + std::to_string(config->channels) + "\t" + std::to_string(config->rate) + "\t" +
                                std::to_string(config->period_size) + "\t" + std::to_string(config->period_count) +
                                "\t" + std::to_string(config->start_threshold);
    if (const int r = p->card.open(card, purpose); r != 0) {
        char what[64];
        snprintf(what, sizeof what, "cannot open device %u of card %u", device, card);
        // open returns a negative errno, while fail expects the positive number.
        p->fail(what, -r);
        return p;
    }
    p->ready = true;
    return p;
}

int pcm_is_ready(struct pcm* pcm) {
    return pcm != nullptr && pcm->ready ? 1 : 0;
}

// The text belongs to the stream: a later failure replaces it and pcm_close frees it. A later
// success does not clear it.
const char* pcm_get_error(struct pcm* pcm) {
    return pcm != nullptr ? pcm->error.c_str() : "no stream";
}

unsigned int pcm_get_buffer_size(struct pcm* pcm) {
    // Worked out from the configuration given at open, without asking the card: a period of 1024
    // frames and 4 periods give 4096.
    return pcm != nullptr ? pcm->config.period_size * pcm->config.period_count : 0;
}

// Sleeps until the requested frames would have been captured, then asks the card for them. The due
// time comes from the total since the first read, not from the previous read, so small delays do
// not add up.
int pcm_read(struct pcm* pcm, void* data, unsigned int count) {
    if (pcm == nullptr || !pcm->ready || (pcm->flags & PCM_IN) == 0) {
        return pcm != nullptr ? pcm->fail("cannot read", EBADF) : -1;
    }
    const auto now = Clock::now();
    if (!pcm->capturing) {
        pcm->capturing = true;
        pcm->captureStart = now;
        pcm->framesCaptured = 0;
    }
    pcm->framesCaptured += count / frameBytes(pcm->config);
    // At 48000 Hz with 4-byte frames, a read of 1920 bytes is 480 frames: the first is due 10 ms
    // after the start, the second 20 ms.
    const auto due = pcm->captureStart + std::chrono::microseconds(pcm->framesCaptured * 1000000 / pcm->config.rate);
    // A reader that fell behind by more than a buffer has overrun it: the card goes on from now.
    if (due < now - std::chrono::seconds(1)) {
        // This read still goes ahead, without sleeping because its due time has passed. The next
        // one starts the clock and the frame count afresh.
        pcm->capturing = false;
    }
    std::this_thread::sleep_until(due);
    const auto answer = pcm->card.request({"read", std::to_string(count)});
    if (!answer) {
        return pcm->fail("cannot read stream data", pcm->card.error());
    }
    // The samples follow the answer line and may partly be in the connection's buffer already, so
    // they have to be fetched through readBytes.
    if (!pcm->card.readBytes(data, count)) {
        return pcm->fail("cannot read stream data", pcm->card.error());
    }
    return 0;
}

// Offers all remaining bytes in each round, moves on by what the card took, and sleeps before
// offering the rest again.
int pcm_mmap_write(struct pcm* pcm, const void* data, unsigned int count) {
    if (pcm == nullptr || !pcm->ready || (pcm->flags & PCM_IN) != 0) {
        return pcm != nullptr ? pcm->fail("cannot write", EBADF) : -1;
    }
    const unsigned int bytesPerFrame = frameBytes(pcm->config);
    const auto* p = static_cast<const char*>(data);
    // Only whole frames are sent: with 4-byte frames, a count of 10 becomes 8 and the last 2 bytes
    // are dropped.
    unsigned int left = count / bytesPerFrame * bytesPerFrame;
    const auto deadline = Clock::now() + kWriteTimeout;
    while (left > 0) {
        const auto answer = pcm->card.request({"write", std::to_string(left)}, p, left);
        if (!answer || answer->size() < 2) {
            return pcm->fail("cannot write stream data", pcm->card.error());
        }
        // The card counts in frames, the loop in bytes. If 4096 bytes of 4-byte frames are offered
        // and 600 frames taken, p moves by 2400 and 1696 bytes remain.
        const unsigned int taken = static_cast<unsigned>(atol((*answer)[0].c_str())) * bytesPerFrame;
        p += taken;
        left -= taken;
        if (left == 0) {
            break;
        }
        // The deadline covers the whole call and is not extended by partial progress. It is
        // checked after the exit above, so a write that completes late still succeeds.
        if (Clock::now() > deadline) {
            return pcm->fail("cannot write stream data", EPIPE);
        }
        // Wait until about what is left has drained.
        const unsigned int frames = left / bytesPerFrame;
        // 424 frames left at 48000 Hz give 8833 microseconds plus 1000. The added millisecond
        // keeps the loop from spinning when few frames remain, and the ULL factor keeps the
        // product from overflowing 32 bits above 4294 frames.
        std::this_thread::sleep_for(std::chrono::microseconds(1000ULL * 1000 * frames / pcm->config.rate + 1000));
    }
    return 0;
}

// Bad arguments or an unready stream return -1 without touching the error text. The caller's avail
// is written only when the card answers.
int pcm_get_htimestamp(struct pcm* pcm, unsigned int* avail, struct timespec* tstamp) {
    if (pcm == nullptr || !pcm->ready || avail == nullptr) {
        return -1;
    }
    const auto answer = pcm->card.request({"avail"});
    if (!answer || answer->empty()) {
        return pcm->fail("cannot read the available frames", pcm->card.error());
    }
    *avail = static_cast<unsigned>(atol((*answer)[0].c_str()));
    // The time is optional and is read from the monotonic clock after the answer arrives, so it
    // belongs with other CLOCK_MONOTONIC readings, not with wall-clock time.
    if (tstamp != nullptr) {
        clock_gettime(CLOCK_MONOTONIC, tstamp);
    }
    return 0;
}

int pcm_close(struct pcm* pcm) {
    // Null is accepted, and so is a stream that never became ready.
    delete pcm;
    return 0;
}

}  // extern "C"
