#pragma once
// CBuffer: the single-producer, single-consumer byte ring between two threads that pass a stream (a link's reader
// and its parser, a sender and a link's write path, every log line and the log file).
//
// Behind the ring lies a 1024-byte overflow area, so every region the buffer lends is contiguous and can be filled
// or parsed in place: a producer takes a region with getWriteBuffer() and commits it with writeBufferDone() (or
// copies in with writeBuffer()); the consumer takes a region with getReadBuffer() and releases it with
// readBufferDone(). The buffer's own thread "CBufferTask" calls the observer's onNotify() each time the buffer
// signals: when the bytes committed since the last signal reach the notify threshold, at every wrap, and whenever a
// producer finds no room. Callers with several producers serialise them; exactly one thread consumes.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "runtime/Semaphore.h"
#include "runtime/Thread.h"

namespace runtime {

/// The size of the overflow area, and the smallest ring accepted.
inline constexpr unsigned MAX_RECORD_PADDING_SIZE = 1024;

class CBuffer;

/// Called on the buffer's consumer thread each time the buffer signals.
class CBufferObserver {
public:
    virtual void onNotify(CBuffer* buffer) = 0;
    virtual ~CBufferObserver() = default;
};

/// The cipher stage a daemon puts in front of a buffer's observer (handed in by the daemon that encrypts links).
/// A stage transforms the bytes and hands them on to the observer it stands in front of.
class CipherStages {
public:
    virtual CBufferObserver* createEncryptInstance(CBufferObserver* next) = 0;
    virtual CBufferObserver* createDecryptInstance(CBufferObserver* next) = 0;
    /// Frees a stage and returns the observer it stood in front of.
    virtual CBufferObserver* destroyXcryptInstance(CBufferObserver* stage) = 0;
    virtual ~CipherStages() = default;
};

class CBuffer {
public:
    static constexpr unsigned DEFAULT_CBUFFER_SIZE = 8192;
    static constexpr unsigned DEFAULT_NOTIFY_THRESHOLD = 32;

    /// A null observer or a size below 1024 leaves the buffer unconstructed.
    CBuffer(unsigned bufSize, unsigned notifyThres, CBufferObserver* pObs);
    /// Stops and joins the consumer thread; bytes still queued are discarded.
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    bool isConstructed() const { return mConstructedDone; }
    /// Starts the consumer thread. -4 when unconstructed; 0 otherwise (also when already started).
    int init();

    // Producer side.
    /// Lends the contiguous free region, `*pSize` clipped to it. -2 bad arguments; -7 no room (wakes the consumer).
    int getWriteBuffer(char** ppBuffer, unsigned* pSize);
    /// Commits `size` bytes written in place at the lent region. -2 bad arguments; -4 not the lent region or more
    /// than it holds.
    int writeBufferDone(const char* pBuf, unsigned size);
    /// Copies `n` bytes in, all or nothing. -2 bad arguments; -3 the contiguous free region is shorter.
    int writeBuffer(const char* src, unsigned n);
    /// Copies `n` bytes in, all or nothing, like writeBuffer(), but when the contiguous free region is too short
    /// the rest goes on at the start of the ring, in front of the unread bytes: whatever fits in the free space is
    /// taken. -2 bad arguments; -3 the free space is shorter (nothing written; wakes the consumer).
    int writeBufferAcrossWrap(const char* src, unsigned n);
    /// Discards everything queued; does not signal.
    int clearBuffer();

    // Consumer side.
    /// Lends the contiguous readable region. -2 bad arguments; -8 empty.
    int getReadBuffer(const char** ppBuffer, unsigned* pSize);
    /// Consumes `size` bytes from the start of the lent region. -2 null (or 0 bytes, when the daemon asks for
    /// that); -4 not the region start or too long. 0 bytes otherwise consume nothing and give 0.
    int readBufferDone(const char* pBuf, unsigned size);

    /// Puts an encryption (or decryption) stage in front of the observer, or takes it away again. -4 when no
    /// stages were handed in or the stage could not be made. Call while the link opens, before data flows.
    int enableEncrypt(bool enabled);
    int enableDecrypt(bool enabled);
    /// The daemon's cipher stages, handed in at start-up (null: none).
    static void setCipherStages(CipherStages* stages);
    static CipherStages* cipherStages();
    /// The observer that the consumer thread calls: the one given at construction, or a stage in front of it.
    CBufferObserver* observer() const { return mObserver.load(); }

    unsigned getBufferSize() const { return mBufferSize; }

private:
    class CBufferTask : public Thread {
    public:
        explicit CBufferTask(CBuffer* buffer) : mCBuffer(buffer) {}

    protected:
        bool threadLoop() override;

    private:
        CBuffer* mCBuffer;
    };

    bool cbufferTaskHandler();
    unsigned freeLengthLocked() const;
    unsigned readableLengthLocked() const;
    /// Advances the write offset; true when the consumer is to be signalled (outside the lock).
    bool commitLocked(unsigned n);
    void commit(unsigned n);
    int replaceObserver(bool enabled, bool encrypt);

    bool mConstructedDone = false;
    bool mInitDone = false;
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    // From calloc: a large ring comes as untouched zero pages, so a log ring of megabytes costs memory only
    // as far as it has been written.
    std::unique_ptr<char, Free> mBuffer;
    unsigned mBufferSize;
    unsigned mPaddingSize = MAX_RECORD_PADDING_SIZE;
    unsigned mPaddingUsed = 0;
    unsigned mNotifyThres;
    unsigned mReadOffset = 0;
    unsigned mWriteOffset = 0;
    unsigned mWriteTotalNum = 0;
    bool mIsBufferFull = false;
    mutable std::mutex mRWLock;
    Semaphore mSema;
    std::atomic<CBufferObserver*> mObserver;
    std::atomic<bool> mIsTaskRunning{false};
    std::unique_ptr<CBufferTask> mTask;
};

}  // namespace runtime
