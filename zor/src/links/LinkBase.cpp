#include "links/LinkBase.h"

#include "links/DataReceiver.h"
#include "runtime/Log.h"

namespace zor {

LinkBase::LinkBase()
    : mReadBuffer(std::make_unique<runtime::CBuffer>(runtime::CBuffer::DEFAULT_CBUFFER_SIZE,
                                                     runtime::CBuffer::DEFAULT_NOTIFY_THRESHOLD, &mReadBufferObserver)),
      mWriteBuffer(std::make_unique<runtime::CBuffer>(runtime::CBuffer::DEFAULT_CBUFFER_SIZE,
                                                      runtime::CBuffer::DEFAULT_NOTIFY_THRESHOLD, this)) {
    mConstructedDone = mReadBuffer->isConstructed() && mWriteBuffer->isConstructed();
}

LinkBase::~LinkBase() {
    destroyBuffers();
}

int LinkBase::startBuffers() {
    for (auto* buffer : {mReadBuffer.get(), mWriteBuffer.get()}) {
        const int ret = buffer->init();
        if (ret != 0) {
            LOGE("Failed to call CBuffer::init! ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
    }
    return 0;
}

void LinkBase::stopWriting() {
    std::lock_guard lock(mWriteMutex);
    mWriteBuffer.reset();
}

void LinkBase::destroyBuffers() {
    stopWriting();
    mReadBuffer.reset();
    mConstructedDone = false;
}

int LinkBase::write(const char* buf, unsigned len) {
    if (!mConstructedDone) {
        return -4;
    }
    if (buf == nullptr || len == 0) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mWriteMutex);
    if (mWriteBuffer == nullptr) {
        return -4;
    }
    if (const int ret = mWriteBuffer->writeBuffer(buf, len); ret != 0) {
        // A frame is not worth blocking a processor for: it is dropped, and the caller learns that it was.
        LOGE("Write buffer full, %u bytes dropped", len);
        return ret;
    }
    return 0;
}

int LinkBase::setDataReceiver(DataReceiver* receiver) {
    if (receiver == nullptr) {
        return -4;
    }
    mDataReceiver = receiver;
    return 0;
}

int LinkBase::unSetDataReceiver() {
    mDataReceiver = nullptr;
    return 0;
}

int LinkBase::allocBuffer(char** p, unsigned* len) {
    return mReadBuffer->getWriteBuffer(p, len);
}

int LinkBase::fillBufferDone(char* p, unsigned len) {
    return mReadBuffer->writeBufferDone(p, len);
}

void LinkBase::readBufferReady(runtime::CBuffer* buffer) {
    if (buffer == nullptr) {
        LOGW("Invalid input parameters!");
        return;
    }
    if (DataReceiver* receiver = mDataReceiver.load()) {
        receiver->dataReceived(buffer);
    }
}

void LinkBase::onNotify(runtime::CBuffer* buffer) {
    if (buffer == nullptr) {
        LOGW("Invalid input parameters!");
        return;
    }
    const char* region = nullptr;
    unsigned size = 0;
    if (buffer->getReadBuffer(&region, &size) != 0) {
        LOGV("No data available in the buffer!");
        return;
    }
    const int ret = writeBytes(region, size);
    if (ret != 0) {
        // Kept for the next signal, when it goes out together with newer bytes.
        LOGW("Failed to call writeBytes! ret:0x%x", static_cast<unsigned>(ret));
        return;
    }
    if (buffer->readBufferDone(region, size) != 0) {
        LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(ret));
    }
}

}  // namespace zor
