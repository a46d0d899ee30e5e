#pragma once
// What the serial and the UDP link share: a transport of the runtime under the link (runtime::LinkDriver), its
// switching by the link's state and its closing under the link's lock, and the write path's sends through it. Each
// link opens its own transport; the rest is here. The destructor closes the transport and stops the buffer threads
// before any part of the link goes: the link classes add nothing that the write path uses.

#include <mutex>

#include <runtime/LinkDriver.h>
#include <runtime/Log.h>

#include "aal/links/LinkBase.h"

namespace kov {

template <class Handle>
class DriverLink : public LinkBase {
public:
    ~DriverLink() override {
        close();
        stop();
    }

    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }

    int close() override {
        if (!mConstructedDone || !mInitDone) {
            return -4;
        }
        std::lock_guard lock(mLock);
        return mDriver.close();
    }

    int setState(LinkAttribute::LinkState state) override {
        std::lock_guard lock(mLock);
        if (!mConstructedDone || !mInitDone) {
            return -4;
        }
        if (state == mState) {
            return 0;
        }
        const int ret = mDriver.start(state == LinkAttribute::LINK_STATE_ACTIVE);
        if (ret != 0) {
            // -4: no transport, which the driver has logged already.
            if (ret != -4) {
                LOGW("Faided to set state to %d", state);
            }
            return ret;
        }
        mState = state;
        return 0;
    }

protected:
    /// `driverName` ("UART" or "UDP") names the transport in the log.
    explicit DriverLink(const char* driverName) : mDriver(driverName) {}

    int writeBytes(const char* data, unsigned len) override {
        unsigned written = 0;
        return writeBytesCounted(data, len, &written);
    }
    int writeBytesCounted(const char* data, unsigned len, unsigned* written) override {
        return mDriver.write(data, len, written);
    }

    runtime::LinkDriver<Handle> mDriver;
};

}  // namespace kov
