#pragma once
// KovService: the daemon's Binder service "com.karvel.Kov". Every local application that registers an
// IKovClient becomes a component of the MAVLink network: a Component from its ids, a BinderLink through which
// frames routed to it are delivered, and a receiver of its own that parses and routes what it sends. Processes
// are told apart by their calling pid; a client's death, or the end of a process that sent without a
// registration, gives all of it back, the parsing channel included.
//
// onTransact() and the registrations run on Binder threads, several at once. Lock order: mClientsMutex before the
// link manager's and the data processor's locks; no lock is held while the service calls into a client.

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <binder/IBinder.h>
#include <common/UniqueFd.h>
#include <kov/IKov.h>
#include <runtime/CBuffer.h>
#include <runtime/Singleton.h>

#include "aal/dpc/DataReceiver.h"
#include "aal/service/BinderLink.h"

namespace kov {

class KovService final : public android::BnInterface<android::IKov>, public runtime::Singleton<KovService> {
public:
    /// Called directly, not through Binder: refused.
    android::status_t send(const char* data, size_t len) override;
    android::status_t registerClient(const android::sp<android::IKovClient>& client) override;
    android::status_t onTransact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                 uint32_t flags) override;

    android::status_t registerClient(pid_t pid, const android::sp<android::IKovClient>& client);
    android::status_t unregisterClient(pid_t pid);

    KovService();
    ~KovService() override;

private:
    /// Hands the bytes of one process's buffer to its receiver, on that buffer's consumer thread.
    class Observer final : public runtime::CBufferObserver {
    public:
        explicit Observer(LinkObserver* observer) : mObserver(observer) {}
        void onNotify(runtime::CBuffer* buffer) override {
            if (buffer && mObserver) {
                mObserver->dataReceived(LinkObserver::LINK_EVENT_DATA_RECEIVED, 0, buffer);
            }
        }

    private:
        LinkObserver* mObserver;
    };

    class Client final : public android::IBinder::DeathRecipient {
    public:
        Client(const android::wp<KovService>& service, pid_t pid, std::unique_ptr<BinderLinkAttribute> attr)
            : mKovService(service), mPid(pid), mLinkAttr(std::move(attr)) {}
        void binderDied(const android::wp<android::IBinder>& who) override;

        android::wp<KovService> mKovService;
        pid_t mPid;
        std::unique_ptr<BinderLinkAttribute> mLinkAttr;
    };

    /// What one sending process holds: its receiver, the wrapper around it and the buffer its SENDs fill. A
    /// process descriptor tells when a process that never registered has ended.
    struct Process {
        std::unique_ptr<DataReceiver> receiver;
        std::unique_ptr<Observer> observer;
        std::unique_ptr<runtime::CBuffer> buffer;
        int pidFd = -1;
    };

    bool init();
    Process* getObserver(pid_t pid);
    runtime::CBuffer* getWriteBuffer(pid_t pid);
    android::status_t onSend(pid_t pid, const android::Parcel& data, android::Parcel* reply);
    /// Ends the receiver side of one process: no thread uses its buffer or receiver afterwards.
    static void release(Process& process);
    /// Gives back what processes that never registered and have ended still hold. Called with mClientsMutex.
    void reapEndedLocked();
    /// Body of the "ProcessWatcher" thread: waits on the process descriptors of processes that sent without a
    /// registration and gives back what one held as soon as it ends, not only when the next process comes.
    void watchProcesses();
    /// Wakes the watcher, so that it waits on the current set of processes or sees that it is to stop.
    void wakeWatcher();
    void stopWatcher();
    friend runtime::Singleton<KovService>;
    /// The service manager holds the service too: the singleton owns a strong reference, not the object.
    static void adoptInstance(KovService* service) { service->incStrong(service); }
    /// Lets go of the clients (no later SEND makes new ones) and of the singleton's reference.
    static void releaseInstance(KovService* service);

    std::mutex mClientsMutex;
    std::map<pid_t, android::sp<Client>> mClients;
    std::map<pid_t, Process> mProcesses;
    bool mInitDone = false;
    /// Set once the service is deinitialised: later SENDs and registrations find no receiver.
    bool mClosed = false;
    bool mWatcherStopping = false;
    common::UniqueFd mWatcherWake;
    std::thread mWatcher;
};

}  // namespace kov
