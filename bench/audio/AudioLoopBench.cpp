// The CPU that the factory audio library's software loops cost while they carry capture to playback on the
// simulated card, and whether they keep pace with their streams. Run on a board by run-audio-loop-bench.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Client.h"
#include "audio_fxt.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWarmUp = 500ms;
constexpr auto kWindow = 5s;

// Counts the time of the whole process, so the main thread can read what the loop thread has used.
// Only the difference between two calls means anything.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The result is used as a byte count, so the reply is taken to hold two characters for each byte.
size_t played(device_sim::Client& card, int device) {
    return card.get("card0", "played/" + std::to_string(device)).size() / 2;
}

bool measure(device_sim::Client& card, int type, int device, double bytesPerSecond, const char* what) {
    // The loop gets its own thread because this one has to sleep and take samples while it runs.
    std::thread loop([type] { codec_loop_test(type, 1); });
    std::this_thread::sleep_for(kWarmUp);
    // Both counters are first read after the warm-up, so start-up cost and the first chunks stay
    // out of the figures.
    const size_t bytesBefore = played(card, device);
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t bytes = played(card, device) - bytesBefore;
    // Must come before the join, which waits for the call with 1 to return.
    codec_loop_test(type, 0);
    loop.join();
    // Uses the measured time, since a sleep may overrun: 176400 bytes per second over exactly 5 s
    // gives 882000.
    const double expected = bytesPerSecond * seconds;
    printf("software loop %d (%s): %.2f%% of a core; played %zu of %.0f bytes in %.1f s (%.1f%%)\n", type, what,
           100.0 * cpu / seconds, bytes, expected, seconds, 100.0 * static_cast<double>(bytes) / expected);
    // Only silence fails the run; the pace is printed but not judged.
    return bytes > 0;
}

}  // namespace

int main() {
    device_sim::Client card = device_sim::Client::start();
    if (!card.valid()) {
        fprintf(stderr, "audio-loop-bench: no simulated card\n");
        return 1;
    }
    bool ok = measure(card, 10, 0, 44100 * 4, "44100 Hz stereo, 4224-byte chunks");
    // The call stands before ok so that this loop is measured even when the first one failed.
    ok = measure(card, 11, 3, 8000 * 2, "8000 Hz mono, 704-byte chunks") && ok;
    return ok ? 0 : 1;
}
