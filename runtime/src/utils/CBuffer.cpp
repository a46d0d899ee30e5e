#include "runtime/CBuffer.h"

#include <cstring>

#include "runtime/Options.h"

namespace runtime {

namespace {
std::atomic<CipherStages*> gCipherStages{nullptr};
}

CBuffer::CBuffer(unsigned bufSize, unsigned notifyThres, CBufferObserver* pObs)
    : mBufferSize(bufSize), mNotifyThres(notifyThres), mObserver(pObs) {
    if (pObs == nullptr || bufSize < MAX_RECORD_PADDING_SIZE) {
        return;
    }
    mBuffer.reset(static_cast<char*>(std::calloc(bufSize + mPaddingSize, 1)));
    if (!mBuffer) {
        return;
    }
    mTask = std::make_unique<CBufferTask>(this);
    mConstructedDone = true;
}

CBuffer::~CBuffer() {
    if (mIsTaskRunning) {
        mIsTaskRunning = false;
        mSema.post();
        mTask->join();
    }
}

int CBuffer::init() {
    if (!mConstructedDone) {
        return -4;
    }
    if (mInitDone) {
        return 0;
    }
    mIsTaskRunning = true;
    if (mTask->run("CBufferTask") != 0) {
        mIsTaskRunning = false;
        return -4;
    }
    mInitDone = true;
    return 0;
}

unsigned CBuffer::freeLengthLocked() const {
    if (mIsBufferFull) {
        return 0;
    }
    if (mWriteOffset < mReadOffset) {
        return mReadOffset - mWriteOffset;
    }
    // Same lap or empty: up to the end of the overflow area.
    return mBufferSize + mPaddingSize - mWriteOffset;
}

int CBuffer::getWriteBuffer(char** ppBuffer, unsigned* pSize) {
    if (ppBuffer == nullptr || pSize == nullptr || *pSize == 0 || !mConstructedDone) {
        return -2;
    }
    unsigned length = 0;
    {
        std::lock_guard lock(mRWLock);
        const unsigned free = freeLengthLocked();
        length = *pSize < free ? *pSize : free;
        *ppBuffer = length == 0 ? nullptr : mBuffer.get() + mWriteOffset;
    }
    *pSize = length;
    if (length == 0) {
        mSema.post();  // let the consumer drain
        return -7;
    }
    return 0;
}

bool CBuffer::commitLocked(unsigned n) {
    bool wrapped = false;
    mWriteOffset += n;
    if (mWriteOffset >= mBufferSize) {
        mPaddingUsed = mWriteOffset - mBufferSize;
        mWriteOffset = 0;
        wrapped = true;
    }
    if (mWriteOffset == mReadOffset) {
        mIsBufferFull = true;
    }
    mWriteTotalNum += n;
    if (mWriteTotalNum >= mNotifyThres) {
        mWriteTotalNum = 0;
        return true;
    }
    return wrapped;
}

void CBuffer::commit(unsigned n) {
    bool signal = false;
    {
        std::lock_guard lock(mRWLock);
        signal = commitLocked(n);
    }
    if (signal) {
        mSema.post();
    }
}

int CBuffer::writeBufferDone(const char* pBuf, unsigned size) {
    if (pBuf == nullptr || size == 0) {
        return -2;
    }
    if (!mConstructedDone) {
        return -4;
    }
    // The check of the lent region and the commit take the lock once: the consumer contends for it on every
    // region, and each taking is a chance to find it held.
    bool signal = false;
    bool lent = false;
    {
        std::lock_guard lock(mRWLock);
        const unsigned free = freeLengthLocked();
        lent = pBuf == mBuffer.get() + mWriteOffset && free >= size;
        signal = lent ? commitLocked(size) : free == 0;  // a full ring wakes the consumer, as a refused lend does
    }
    if (signal) {
        mSema.post();
    }
    return lent ? 0 : -4;
}

int CBuffer::writeBuffer(const char* src, unsigned n) {
    if (src == nullptr || n == 0 || !mConstructedDone) {
        return -2;
    }
    bool signal = false;
    {
        std::lock_guard lock(mRWLock);
        if (freeLengthLocked() < n) {
            return -3;
        }
        memcpy(mBuffer.get() + mWriteOffset, src, n);
        signal = commitLocked(n);
    }
    if (signal) {
        mSema.post();
    }
    return 0;
}

int CBuffer::writeBufferAcrossWrap(const char* src, unsigned n) {
    if (src == nullptr || n == 0 || !mConstructedDone) {
        return -2;
    }
    unsigned first = 0;  // the bytes for the contiguous region at the write offset; the rest go to the ring's start
    bool taken = false;
    {
        std::lock_guard lock(mRWLock);
        const unsigned contiguous = freeLengthLocked();
        // Only on the same lap is there a second free region: the start of the ring, up to the unread bytes.
        const bool sameLap = !mIsBufferFull && mWriteOffset >= mReadOffset;
        const unsigned inFront = sameLap ? mReadOffset : 0;
        taken = contiguous + inFront >= n;
        if (taken) {
            first = n < contiguous ? n : contiguous;
            memcpy(mBuffer.get() + mWriteOffset, src, first);
            // A first region that runs to the end of the overflow area wraps the write offset to 0 when committed.
            memcpy(mBuffer.get(), src + first, n - first);
        }
    }
    if (!taken) {
        mSema.post();  // let the consumer drain
        return -3;
    }
    commit(first);
    if (first == n) {
        return 0;
    }
    commit(n - first);
    // The consumer takes one region per wake-up: unless the threshold signalled it, the second region gets a wake-up
    // of its own, so that the end of the bytes does not wait for a later write.
    if (mWriteTotalNum != 0) {
        mSema.post();
    }
    return 0;
}

int CBuffer::clearBuffer() {
    std::lock_guard lock(mRWLock);
    mReadOffset = 0;
    mWriteOffset = 0;
    mPaddingUsed = 0;
    mWriteTotalNum = 0;
    mIsBufferFull = false;
    return 0;
}

unsigned CBuffer::readableLengthLocked() const {
    if (mReadOffset < mWriteOffset) {
        return mWriteOffset - mReadOffset;
    }
    if (mReadOffset > mWriteOffset || mIsBufferFull) {
        return mBufferSize + mPaddingUsed - mReadOffset;
    }
    return 0;
}

int CBuffer::getReadBuffer(const char** ppBuffer, unsigned* pSize) {
    if (ppBuffer == nullptr || pSize == nullptr) {
        return -2;
    }
    std::lock_guard lock(mRWLock);
    const unsigned length = readableLengthLocked();
    if (length == 0 || !mConstructedDone) {
        *ppBuffer = nullptr;
        *pSize = 0;
        return -8;
    }
    *ppBuffer = mBuffer.get() + mReadOffset;
    *pSize = length;
    return 0;
}

int CBuffer::readBufferDone(const char* pBuf, unsigned size) {
    if (pBuf == nullptr) {
        return -2;
    }
    if (size == 0) {
        return runtime::options().readDoneZeroFails ? -2 : 0;
    }
    if (!mConstructedDone) {
        return -4;
    }
    // The check of the lent region and the release take the lock once, for the same reason as a commit.
    std::lock_guard lock(mRWLock);
    if (pBuf != mBuffer.get() + mReadOffset || readableLengthLocked() < size) {
        return -4;
    }
    const unsigned next = mReadOffset + size;
    const unsigned end = mBufferSize + mPaddingUsed;
    if (next < mBufferSize) {
        mReadOffset = next;
        mIsBufferFull = false;
    } else if (next == end) {
        mReadOffset = 0;
        mPaddingUsed = 0;
        mIsBufferFull = false;
    } else {
        // Part of the overflow area is unread: move it in front of the wrap point so it stays contiguous.
        const unsigned rem = end - next;
        char* base = mBuffer.get();
        if (rem <= mBufferSize - mReadOffset) {
            memmove(base + mBufferSize - rem, base + next, rem);
            mReadOffset = mBufferSize - rem;
            mPaddingUsed = 0;
            mIsBufferFull = mReadOffset == mWriteOffset;
        } else {
            memmove(base + mReadOffset, base + next, rem);
            mPaddingUsed -= size;
        }
    }
    return 0;
}

void CBuffer::setCipherStages(CipherStages* stages) {
    gCipherStages = stages;
}

CipherStages* CBuffer::cipherStages() {
    return gCipherStages.load();
}

int CBuffer::replaceObserver(bool enabled, bool encrypt) {
    CipherStages* stages = gCipherStages.load();
    if (stages == nullptr) {
        return -4;
    }
    CBufferObserver* current = mObserver.load();
    CBufferObserver* next = nullptr;
    if (!enabled) {
        next = stages->destroyXcryptInstance(current);
    } else if (encrypt) {
        next = stages->createEncryptInstance(current);
    } else {
        next = stages->createDecryptInstance(current);
    }
    if (next == nullptr) {
        return -4;
    }
    mObserver = next;
    return 0;
}

int CBuffer::enableEncrypt(bool enabled) {
    return replaceObserver(enabled, true);
}

int CBuffer::enableDecrypt(bool enabled) {
    return replaceObserver(enabled, false);
}

bool CBuffer::cbufferTaskHandler() {
    while (mIsTaskRunning) {
        mSema.wait(0);
        if (!mIsTaskRunning) {
            break;
        }
        mObserver.load()->onNotify(this);
    }
    return false;
}

bool CBuffer::CBufferTask::threadLoop() {
    return mCBuffer != nullptr && mCBuffer->cbufferTaskHandler();
}

}  // namespace runtime
