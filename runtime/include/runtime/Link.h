#pragma once
// Link: a daemon's byte channel toward one peer over a transport of this library (serial or UDP). It owns two
// rings. The read buffer is filled in place by the transport's reader, through allocBufferCb() and
// fillBufferDoneCb(), and its consumer thread hands every signal to readBufferReady(), where the daemon's receiver
// takes the bytes. The write buffer is filled by write() from any thread that sends toward the peer, and its
// consumer thread, the write path, sends what it holds through writeBytes(). What the write path does with bytes
// that the transport would not take is the daemon's choice, given at construction (WritePolicy).
//
// kov's links add observers, states and cipher stages on top (kov::LinkBase); zor's one link to kov adds its data
// receiver (zor::LinkBase).
//
// Threads: write() on any thread, one producer at a time; writeBytes() only on the write path (the write buffer's
// consumer thread, or that of a cipher stage in front of it); readBufferReady() on the read buffer's consumer thread
// (or that of the stage in front of its observer); the callbacks on the transport's reader thread. stop() ends the
// consumer threads, each before what it calls; a derived link calls it first in its destructor, after closing its
// transport, so that no thread calls into a half-destroyed link.

#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/CBuffer.h"
#include "runtime/DatagramEnds.h"
#include "runtime/DropReport.h"
#include "runtime/LogLevel.h"

namespace runtime {

/// What the write path does with a region that the transport would not take.
struct WritePolicy {
    enum class OnFailure {
        /// Try again at once, up to `retries` times, then drop what is left of the region.
        Drop,
        /// Keep what is left in the buffer: it goes out with newer bytes at the next signal.
        Keep,
    };
    OnFailure onFailure;
    int retries;

    static constexpr WritePolicy dropAfterRetries(int retries) { return {OnFailure::Drop, retries}; }
    static constexpr WritePolicy keepForNextSignal() { return {OnFailure::Keep, 0}; }
};

class Link : public CBufferObserver {
public:
    static constexpr unsigned BUFFER_SIZE = CBuffer::DEFAULT_CBUFFER_SIZE;
    static constexpr unsigned NOTIFY_THRESHOLD = CBuffer::DEFAULT_NOTIFY_THRESHOLD;

    /// `startFailureLevel`: the priority of the log line when a buffer's consumer thread cannot start, which
    /// each daemon gives its own.
    Link(WritePolicy policy, LogLevel startFailureLevel);
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// Starts both buffers' consumer threads. 0 (also when already started); -4 unconstructed; the buffer's code.
    int init();

    /// Queues bytes for the peer, all or nothing. 0; -4 not started or stopped; -2 null or empty; -3 no room (the
    /// bytes are dropped, queued ones are kept; drops are counted and logged at most once a second).
    int write(const char* data, unsigned len);

    /// The write path, on the consumer thread of the write buffer (or of a cipher stage in front of it).
    void onNotify(CBuffer* buffer) override;

    /// Ends the write path: later writes give -4, and no send runs after it returns.
    void stopWriting();
    /// Ends every consumer thread and frees the buffers and stages, each thread before what it calls. Idempotent.
    void stop();

    /// The transport's callbacks; their context is callbackContext().
    static int allocBufferCb(char** buf, unsigned* len, void* ctx);
    static int fillBufferDoneCb(char* buf, unsigned len, void* ctx);
    /// A datagram transport's end of a datagram (see trackDatagramEnds()).
    static void datagramDoneCb(void* ctx);
    void* callbackContext() { return this; }

    /// Where the datagrams end in the read buffer, on a link that tracks them; else null.
    DatagramEnds* datagramEnds() const { return mDatagramEnds.get(); }

protected:
    /// Sends bytes through the transport, on the write path only.
    virtual int writeBytes(const char* data, unsigned len) = 0;
    /// The write path's only call into the link class: writeBytes(), telling in `*written` (0 on entry) how many of
    /// the bytes went out, also before a failure, so that a retry sends only the rest. This form takes a failed write
    /// as nothing sent; a transport that can stop partway overrides it.
    virtual int writeBytesCounted(const char* data, unsigned len, unsigned* written);
    /// The read buffer signalled: its one consumer takes the readable region and releases it.
    virtual void readBufferReady(CBuffer* buffer) = 0;

    /// For the transport's reader: a region of the read buffer to receive into, and its commit.
    int allocBuffer(char** buf, unsigned* len);
    int fillBufferDone(char* buf, unsigned len);

    /// Records from now on where each datagram ends in the read buffer (before the transport starts; the transport
    /// then calls datagramDoneCb()), so that the receiver can frame each datagram on its own.
    void trackDatagramEnds();

    /// Puts the daemon's cipher stages in front of both buffers' consumers: the receiver then reads plaintext and
    /// the write path gets whole cipher frames. 0, or the buffer's code (the link must then not open: its receiver
    /// would be handed ciphertext).
    int enableCipherStages();

    bool mConstructedDone = false;
    bool mInitDone = false;

private:
    class ReadBufferObserver final : public CBufferObserver {
    public:
        explicit ReadBufferObserver(Link* link) : mLink(link) {}
        void onNotify(CBuffer* buffer) override;

    private:
        Link* mLink;
    };

    void logDrop(unsigned len);

    const WritePolicy mPolicy;
    const LogLevel mStartFailureLevel;
    std::unique_ptr<ReadBufferObserver> mReadBufferObserver;
    std::unique_ptr<CBuffer> mReadBuffer;
    std::unique_ptr<CBuffer> mWriteBuffer;
    std::mutex mWriteMutex;
    std::unique_ptr<DatagramEnds> mDatagramEnds;
    uint32_t mCommitted = 0;  // bytes committed to the read buffer (the reader's), modulo 2^32
    bool mCiphered = false;
    DropReport mDrops;  // frames dropped at a full write buffer (under mWriteMutex)
};

}  // namespace runtime
