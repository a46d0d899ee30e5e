#include "runtime/Link.h"

#include <algorithm>

#include "runtime/Log.h"

namespace runtime {

void Link::ReadBufferObserver::onNotify(CBuffer* buffer) {
    if (buffer == nullptr) {
        LOGW("Invalid input parameters!");
        return;
    }
    mLink->readBufferReady(buffer);
}

Link::Link(WritePolicy policy, LogLevel startFailureLevel)
    : mPolicy(policy),
      mStartFailureLevel(startFailureLevel),
      mReadBufferObserver(std::make_unique<ReadBufferObserver>(this)),
      mReadBuffer(std::make_unique<CBuffer>(BUFFER_SIZE, NOTIFY_THRESHOLD, mReadBufferObserver.get())),
      mWriteBuffer(std::make_unique<CBuffer>(BUFFER_SIZE, NOTIFY_THRESHOLD, this)) {
    mConstructedDone = mReadBuffer->isConstructed() && mWriteBuffer->isConstructed();
    LOGV("Construct LinkBase done!");
}

Link::~Link() {
    stop();
    LOGV("Destruct LinkBase done!");
}

void Link::stopWriting() {
    // The write buffer's thread feeds the encryption stage, whose thread calls writeBytes(): the stage goes after
    // the buffer that feeds it.
    CBufferObserver* stage = nullptr;
    {
        std::lock_guard lock(mWriteMutex);
        if (mWriteBuffer == nullptr) {
            return;
        }
        stage = mWriteBuffer->observer();
        mWriteBuffer.reset();
    }
    if (CipherStages* stages = CBuffer::cipherStages(); mCiphered && stages != nullptr && stage != this) {
        stages->destroyXcryptInstance(stage);
    }
}

void Link::stop() {
    stopWriting();
    if (mReadBuffer == nullptr) {
        return;
    }
    // Likewise the read buffer feeds the decryption stage, whose thread calls the receiver.
    CBufferObserver* stage = mReadBuffer->observer();
    mReadBuffer.reset();
    if (CipherStages* stages = CBuffer::cipherStages();
        mCiphered && stages != nullptr && stage != mReadBufferObserver.get()) {
        stages->destroyXcryptInstance(stage);
    }
    mCiphered = false;
}

int Link::init() {
    if (!mConstructedDone || mReadBuffer == nullptr || mWriteBuffer == nullptr) {
        return -4;
    }
    if (mInitDone) {
        return 0;
    }
    for (CBuffer* buffer : {mReadBuffer.get(), mWriteBuffer.get()}) {
        const int ret = buffer->init();
        if (ret != 0) {
            RT_LOG(mStartFailureLevel, "Failed to call CBuffer::init! ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
    }
    mInitDone = true;
    return 0;
}

int Link::enableCipherStages() {
    mCiphered = true;
    int ret = mReadBuffer->enableDecrypt(true);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::enableDecrypt! ret:0x%x", static_cast<unsigned>(ret));
        return ret;
    }
    ret = mWriteBuffer->enableEncrypt(true);
    if (ret != 0) {
        LOGW("Failed to call CBuffer::enableEncrypt! ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

int Link::write(const char* data, unsigned len) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (data == nullptr || len == 0) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mWriteMutex);
    if (mWriteBuffer == nullptr) {
        return -4;
    }
    if (mWriteBuffer->writeBuffer(data, len) != 0) {
        // A frame is not worth blocking a sender for: it is dropped, and the caller learns that it was.
        logDrop(len);
        return -3;
    }
    return 0;
}

void Link::logDrop(unsigned len) {
    if (uint64_t dropped = 0; mDrops.count(&dropped)) {
        LOGW("Write buffer full: dropped %llu frame(s), the last of %u bytes", static_cast<unsigned long long>(dropped),
             len);
    }
}

int Link::allocBuffer(char** buf, unsigned* len) {
    return mReadBuffer ? mReadBuffer->getWriteBuffer(buf, len) : -4;
}

int Link::fillBufferDone(char* buf, unsigned len) {
    const int ret = mReadBuffer ? mReadBuffer->writeBufferDone(buf, len) : -4;
    if (ret == 0) {
        mCommitted += len;
    }
    return ret;
}

void Link::trackDatagramEnds() {
    // Every datagram has a byte, so no more ends can wait than the ring holds bytes.
    mDatagramEnds = std::make_unique<DatagramEnds>(BUFFER_SIZE + MAX_RECORD_PADDING_SIZE);
}

void Link::datagramDoneCb(void* ctx) {
    auto* link = static_cast<Link*>(ctx);
    if (link != nullptr && link->mDatagramEnds != nullptr) {
        link->mDatagramEnds->push(link->mCommitted);
    }
}

int Link::allocBufferCb(char** buf, unsigned* len, void* ctx) {
    return ctx != nullptr ? static_cast<Link*>(ctx)->allocBuffer(buf, len) : -2;
}

int Link::fillBufferDoneCb(char* buf, unsigned len, void* ctx) {
    return ctx != nullptr ? static_cast<Link*>(ctx)->fillBufferDone(buf, len) : -2;
}

int Link::writeBytesCounted(const char* data, unsigned len, unsigned* written) {
    const int ret = writeBytes(data, len);
    *written = ret == 0 ? len : 0;
    return ret;
}

void Link::onNotify(CBuffer* buffer) {
    if (buffer == nullptr) {
        LOGW("Invalid input parameters!");
        return;
    }
    const char* region = nullptr;
    unsigned length = 0;
    if (buffer->getReadBuffer(&region, &length) != 0 || region == nullptr || length == 0) {
        LOGV("No data available in the buffer!");
        return;
    }
    // A retry sends only what the failed attempt left: the peer must not get the written part twice.
    unsigned sent = 0;
    for (int attempt = 0;; ++attempt) {
        unsigned written = 0;
        const int ret = writeBytesCounted(region + sent, length - sent, &written);
        sent += std::min(written, length - sent);
        if (ret == 0) {
            break;
        }
        if (mPolicy.onFailure == WritePolicy::OnFailure::Keep) {
            LOGW("Failed to call writeBytes! ret:0x%x", static_cast<unsigned>(ret));
            break;
        }
        LOGW("Failed to call writeBytes(%d)! ret:0x%x", attempt, static_cast<unsigned>(ret));
        if (attempt >= mPolicy.retries || sent == length) {
            break;
        }
    }
    const unsigned consumed = mPolicy.onFailure == WritePolicy::OnFailure::Keep ? sent : length;
    if (consumed == 0) {
        return;
    }
    if (const int ret = buffer->readBufferDone(region, consumed); ret != 0) {
        LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(ret));
    }
}

}  // namespace runtime
