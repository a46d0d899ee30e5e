#pragma once
// The skeleton that both collectors share: a single instance guarded by a pid file, a device read by a
// receive thread into a 128 KiB ring, a save thread that hands the ring to the program's decoder, and an
// orderly stop.
//
// Threads: the main thread sets up, starts the two threads and sleeps in waitForStop() until a signal or a
// thread asks to stop (requestStop). It then calls stopThreads(): the receive thread stops reading, the save
// thread takes what the ring still holds, both are joined, and only then does the main thread close files,
// pack and announce. A stop is a flag and a pipe that becomes readable, never a signal to a thread: every wait
// (a device that is not there yet, a read, a write to a modem that no longer reads) looks at one or the other
// and ends within a fraction of a second. A signal handler only sets the flag; after SIGSEGV or SIGBUS the
// program's crash hook runs and the signal is raised again, to end the process as it would have without a
// handler.

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "common/UniqueFd.h"
#include "qv_pex_pub/ring_buf.h"

namespace collector {

/// What a decoder's pass over the ring came to.
enum class PassResult {
    Progress,  ///< it took bytes or acted: pass again at once
    NeedData,  ///< it waits for `needBytes` bytes in the ring
    Done,      ///< the conversation ended as it should: the program stops
    Failed,    ///< the conversation failed: the program stops
};

struct Pass {
    PassResult result;
    int needBytes = 1;
};

/// The program's reading of the stream. Runs on the save thread only.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual Pass pass(RingBuf& ring) = 0;
    /// The save thread's last call, after the ring was drained: closes what is open.
    virtual void finish() {}
};

enum class StopCause : int {
    None = 0,
    Signal,      ///< SIGINT, SIGTERM or SIGQUIT
    InputEnded,  ///< the device failed or could not be read
    Done,        ///< the decoder ended the conversation
    Failed,      ///< the decoder or a request failed
    TimedOut,    ///< nothing came for too long
};

class Collector {
public:
    /// Bytes read from the device at once, and the least room the ring must have for a read.
    static constexpr int kPiece = 4096;
    static constexpr int kRingSize = 128 * 1024;

    Collector(const char* pidFile, const char* name);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    /// True when the pid file names another live instance of this program; it then says so on standard
    /// output and in the log. The pid file outlives a power loss, and the number in it may be our own by now
    /// (a starter that wrote it and became us): that one blocks nothing.
    bool anotherInstanceRuns() const;
    int writePidFile() const;
    void removePidFile() const;

    /// Installs the handler of SIGINT, SIGTERM, SIGQUIT, SIGSEGV and SIGBUS. `crashHook` runs in the handler of
    /// the last two, so it may only use async-signal-safe calls.
    void installSignals(void (*crashHook)());

    /// Opens the device for reading and writing with `tries` tries `intervalMs` apart, never as the process's
    /// controlling terminal, then discards what is pending in both directions. 0, or -118 (also when a stop came
    /// first).
    int openDevice(const char* path, long tries, long intervalMs);
    /// Opens another device of the run the same way, into `out`. 0, or -118.
    int openOther(const char* path, long tries, long intervalMs, common::UniqueFd& out) const;
    int deviceFd() const { return mDevice.get(); }
    void closeDevice() { mDevice.reset(); }

    /// 0, or -120 when the ring's storage cannot be had.
    int makeRing();
    RingBuf& ring() { return mRing; }

    /// Starts the receive thread, then the save thread. `beforeFirstRead` runs on the receive thread before it
    /// reads (a first request, say); false ends the run. 0, or -1 when a thread could not be started.
    int startThreads(Decoder& decoder, std::function<bool()> beforeFirstRead = {});

    /// Main thread: sleeps until a stop is asked for, and returns its first cause.
    StopCause waitForStop();
    /// Any thread: asks the main thread to stop the run; the first cause stays.
    void requestStop(StopCause cause);
    StopCause stopCause() const { return static_cast<StopCause>(mCause.load()); }
    /// The signal that stopped the run, when one did.
    int stopSignal() const;

    /// The run flag: true until a stop is asked for, by a signal or by requestStop.
    bool running() const;

    /// Any thread: writes all of `data` to the device, waiting while it takes nothing; gives up once a stop is
    /// asked for, so that nothing is sent after it. False (errno set) when not all was written.
    bool writeDevice(std::span<const uint8_t> data);
    uint64_t received() const { return mReceived.load(); }

    /// Main thread: stops reading, lets the decoder take what the ring holds, and joins both threads. Both end
    /// of themselves on the stop, so the join has no limit: nothing they use is freed while they run.
    void stopThreads();

private:
    void receiveLoop();
    void saveLoop();
    static void* receiveThread(void* self);
    static void* saveThread(void* self);
    static void onSignal(int signo);
    /// Sets the stop flag and makes the stop pipe readable; the first cause stays.
    void markStop(StopCause cause);
    /// Waits until the device is readable, or the stop; false on the stop.
    bool waitReadable(short& revents);

    const char* mPidFile;
    const char* mName;
    common::UniqueFd mDevice;
    // Never read: readable from the first stop on, so that every poll of it sees the stop.
    common::UniqueFd mStopRead;
    common::UniqueFd mStopWrite;
    RingBuf mRing;
    Decoder* mDecoder = nullptr;
    std::function<bool()> mBeforeFirstRead;
    pthread_t mReceiver{};
    pthread_t mSaver{};
    std::atomic<bool> mInputEnded{false};
    std::atomic<int> mCause{0};
    std::atomic<uint64_t> mReceived{0};
};

}  // namespace collector
