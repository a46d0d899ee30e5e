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
    if (runtime::Link::init() != 0) {
        mConstructedDone = false;
    }
}

UDPLink::~UDPLink() {
    // The reader stops first, then the sender; only then does the socket go, and the buffers last.
    if (mDriver.isAttached()) {
        mDriver.start(false);
    }
    stopWriting();
    close();
    stop();
}

int UDPLink::open() {
    udp_t* handle = udp_open(&mudpAttr, allocBufferCb, fillBufferDoneCb, callbackContext());
    if (handle == nullptr) {
        LOGW("Failed to call udp_open!");
        return -1;
    }
    mDriver.attach(handle);
    mDriver.start(true);
    return 0;
}

int UDPLink::close() {
    if (mDriver.isAttached()) {
        mDriver.start(false);
    }
    return mDriver.close();
}

int UDPLink::writeBytes(const char* buf, unsigned len) {
    unsigned written = 0;
    return mDriver.write(buf, len, &written);
}

}  // namespace zor
