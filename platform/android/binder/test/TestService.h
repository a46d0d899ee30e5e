#pragma once
// A small interface for the Binder tests, served by the test program and by its peer processes.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "binder/IInterface.h"
#include "binder/Parcel.h"

namespace android {

class ITest : public IInterface {
public:
    DECLARE_META_INTERFACE(Test)

    enum : uint32_t {
        ECHO = IBinder::FIRST_CALL_TRANSACTION,  // int32 n, n bytes -> the same
        CALLING_PID,                             // -> int32 the caller's pid as this side sees it
        BOUNCE,                                  // binder other, int32 depth -> int32 depth, by calling other
        BLOCK,                                   // binder notified -> never answers
        WATCH,                                   // binder -> int32 status of linking to its death
        NOTIFY,                                  // -> empty
        FAIL_DEAD,                               // -> status DEAD_OBJECT, from a living object
    };

    virtual status_t echo(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) = 0;
    virtual int32_t bounce(const sp<ITest>& other, int32_t depth) = 0;
};

class BpTest : public BpInterface<ITest> {
public:
    explicit BpTest(const sp<IBinder>& remote) : BpInterface<ITest>(remote) {}
    status_t echo(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) override;
    int32_t bounce(const sp<ITest>& other, int32_t depth) override;
};

/// The serving side: records what it was asked, for the tests to wait on.
class TestService : public BnInterface<ITest>, public IBinder::DeathRecipient {
public:
    status_t echo(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) override;
    int32_t bounce(const sp<ITest>& other, int32_t depth) override;
    void binderDied(const wp<IBinder>& who) override;

    /// Waits up to `seconds` until `done` holds, under the service's lock.
    template <typename Done>
    bool waitFor(Done done, int seconds = 20) {
        std::unique_lock lock(mLock);
        return mChanged.wait_for(lock, std::chrono::seconds(seconds), done);
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<pid_t> bounceThreads;
    std::vector<pid_t> bounceCallers;
    std::vector<sp<IBinder>> watched;
    int deaths = 0;
    int notifies = 0;

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;

private:
    void changed(auto update) {
        {
            std::lock_guard lock(mLock);
            update();
        }
        mChanged.notify_all();
    }
};

}  // namespace android
