#include "links/UDPLink.h"

#include "runtime/Log.h"

namespace zor {

UDPLink::UDPLink() {
    if (!mConstructedDone) {
        return;
    }
    if (open() != 0) {
        LOGE("Failed to create UDP link!");
        mConstructedDone = false;
        return;
    }
    if (startBuffers() != 0) {
        mConstructedDone = false;
    }
}

UDPLink::~UDPLink() {
    // The reader stops first, then the sender; only then does the socket go, and the buffers last.
    if (mHwHandle != nullptr) {
        mHwHandle->stop(mHwHandle);
    }
    stopWriting();
    close();
    destroyBuffers();
}

int UDPLink::open() {
    mHwHandle = udp_open(&mudpAttr, allocBufferCb, fillBufferDoneCb, this);
    if (mHwHandle == nullptr) {
        LOGW("Failed to call udp_open!");
        return -1;
    }
    mHwHandle->start(mHwHandle);
    return 0;
}

int UDPLink::close() {
    if (mHwHandle != nullptr) {
        mHwHandle->stop(mHwHandle);
        const int ret = mHwHandle->close(mHwHandle);
        if (ret != 0) {
            LOGW("Failed to call close! ret:0x%x", static_cast<unsigned>(ret));
        }
        mHwHandle = nullptr;
    }
    return 0;
}

int UDPLink::writeBytes(const char* buf, unsigned len) {
    if (buf == nullptr || len == 0) {
        LOGW("No data available in the buffer!");
        return -2;
    }
    if (mHwHandle == nullptr) {
        LOGW("UDP driver is not initialized!");
        return -4;
    }
    const int ret = mHwHandle->write(mHwHandle, buf, len);
    if (ret != 0) {
        LOGW("Failed to call write! ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

int UDPLink::allocBufferCb(char** p, unsigned* len, void* ctx) {
    return ctx != nullptr ? static_cast<UDPLink*>(ctx)->allocBuffer(p, len) : -2;
}

int UDPLink::fillBufferDoneCb(char* p, unsigned len, void* ctx) {
    return ctx != nullptr ? static_cast<UDPLink*>(ctx)->fillBufferDone(p, len) : -2;
}

}  // namespace zor
