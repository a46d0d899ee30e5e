#pragma once
// What the serial and the UDP link share: a driver handle of the runtime (`uart_t` or `udp_t`, both tables with
// start, stop, write and close), the driver's callbacks into the read buffer, and closing and switching the driver
// under the link's lock. Each link opens its own driver and writes through it; the rest is here. Each link still
// closes and stops in its own destructor, so that its write path never runs on a half-destroyed link.

#include <runtime/Log.h>

#include <mutex>

#include "aal/links/LinkBase.h"

namespace kov {

template <class Handle>
class DriverLink : public LinkBase {
public:
    int close() override {
        if (!mConstructedDone || !mInitDone) {
            return -4;
        }
        std::lock_guard lock(mLock);
        if (mHwHandle) {
            int ret = mHwHandle->close(mHwHandle);
            if (ret != 0) {
                LOGW("Failed to call close! ret:0x%x", static_cast<unsigned>(ret));
            }
            mHwHandle = nullptr;
        }
        return 0;
    }

    int setState(LinkAttribute::LinkState state) override {
        std::lock_guard lock(mLock);
        if (!mConstructedDone || !mInitDone) {
            return -4;
        }
        if (state == mState) {
            return 0;
        }
        if (!mHwHandle) {
            LOGW("%s driver is not initialized!", mDriverName);
            return -4;
        }
        int ret = state == LinkAttribute::LINK_STATE_ACTIVE ? mHwHandle->start(mHwHandle) : mHwHandle->stop(mHwHandle);
        if (ret != 0) {
            LOGW("Faided to set state to %d", state);
            return ret;
        }
        mState = state;
        return 0;
    }

protected:
    explicit DriverLink(const char* driverName) : mDriverName(driverName) {}

    // The driver's reader thread receives straight into the read buffer through these.
    static int allocBufferCb(char** buf, unsigned* len, void* ctx) {
        return ctx ? static_cast<DriverLink*>(ctx)->allocBuffer(buf, len) : -2;
    }
    static int fillBufferDoneCb(char* buf, unsigned len, void* ctx) {
        return ctx ? static_cast<DriverLink*>(ctx)->fillBufferDone(buf, len) : -2;
    }

    /// The driver, guarded by mLock once open() has stored it.
    Handle* mHwHandle = nullptr;
    /// "UART" or "UDP", for the log.
    const char* mDriverName;
};

}  // namespace kov
