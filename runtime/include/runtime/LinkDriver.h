#pragma once
// LinkDriver: the transport under a link, a serial (`uart_t`) or UDP (`udp_t`) handle of this library, with every
// use of it under one lock, so that a write racing with close() either ends before the transport closes or finds
// no handle; no call is ever made on a closed handle. The link opens its transport itself, each kind its own way,
// with Link's callbacks, and attaches the handle here.
//
// Threads: write() on the link's write path; the rest on the thread that opens, switches or closes the link.

#include <mutex>

#include "runtime/Log.h"
#include "runtime/Uart.h"
#include "runtime/Udp.h"

namespace runtime {

template <class Handle>
class LinkDriver {
public:
    /// `name` ("UART" or "UDP") names the transport in the log.
    explicit LinkDriver(const char* name) : mName(name) {}
    LinkDriver(const LinkDriver&) = delete;
    LinkDriver& operator=(const LinkDriver&) = delete;

    void attach(Handle* handle) {
        std::lock_guard lock(mLock);
        mHandle = handle;
    }

    bool isAttached() {
        std::lock_guard lock(mLock);
        return mHandle != nullptr;
    }

    /// Starts the transport's reader (and, for a serial line, applies its settings) or stops it. The transport's
    /// result; -4 when none is attached.
    int start(bool run) {
        std::lock_guard lock(mLock);
        if (mHandle == nullptr) {
            LOGW("%s driver is not initialized!", mName);
            return -4;
        }
        return run ? mHandle->start(mHandle) : mHandle->stop(mHandle);
    }

    /// Closes the transport, when one is attached, and forgets it. 0; a failed close is only logged.
    int close() {
        std::lock_guard lock(mLock);
        if (mHandle != nullptr) {
            if (const int ret = mHandle->close(mHandle); ret != 0) {
                LOGW("Failed to call close! ret:0x%x", static_cast<unsigned>(ret));
            }
            mHandle = nullptr;
        }
        return 0;
    }

    /// Sends bytes: the transport's result, with `*written` the bytes that went out. -2 for no bytes, -4 when no
    /// transport is attached.
    int write(const char* data, unsigned len, unsigned* written) {
        *written = 0;
        if (data == nullptr || len == 0) {
            LOGW("No data available in the buffer!");
            return -2;
        }
        std::lock_guard lock(mLock);
        if (mHandle == nullptr) {
            LOGW("%s driver is not initialized!", mName);
            return -4;
        }
        const int ret = writeCounted(mHandle, data, len, written);
        if (ret != 0) {
            LOGW("Failed to call write! ret:0x%x", static_cast<unsigned>(ret));
        }
        return ret;
    }

private:
    // A datagram goes out whole or not at all; a serial write can stop partway and says how far it came.
    static int writeCounted(udp_t* handle, const char* data, unsigned len, unsigned* written) {
        const int ret = handle->write(handle, data, len);
        *written = ret == 0 ? len : 0;
        return ret;
    }
    static int writeCounted(uart_t* handle, const char* data, unsigned len, unsigned* written) {
        return uart_write_counted(handle, data, len, written);
    }

    const char* mName;
    std::mutex mLock;
    Handle* mHandle = nullptr;
};

}  // namespace runtime
