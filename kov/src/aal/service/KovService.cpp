/*
 * Runs the Binder service through which processes send bytes to the daemon and register to receive
 * them. onTransact() identifies the caller by pid; the first SEND or registration gives that pid a
 * Process entry with a receiver, an observer and a pidfd, plus a ring buffer once it sends.
 * Registration adds a link and a death notification. An entry ends through unregisterClient() for
 * a registered client, through the watcher thread or a later reaping for one that never
 * registered, or at shutdown. mClientsMutex guards both maps and the closing flags.
 */
#include "aal/service/KovService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <runtime/Log.h>

#include "aal/dpc/DataProcessor.h"
#include "aal/links/LinkManager.h"

namespace kov {
namespace {

int openPidFd(pid_t pid) {
    // Gives -1 on failure. Such an entry is never seen as ended and stays until it is unregistered
    // or the service goes.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool hasEnded(int pidFd) {
    if (pidFd < 0) {
        return false;
    }
    pollfd entry{pidFd, POLLIN, 0};
    // A pidfd turns readable when its process terminates; the zero timeout makes this a plain
    // query.
    return poll(&entry, 1, 0) == 1;
}

}  // namespace

void KovService::releaseInstance(KovService* service) {
    // Comes before the lock: the watcher takes mClientsMutex itself, so joining it with the mutex
    // held could deadlock.
    service->stopWatcher();
    {
        // The service manager may still hold a reference: release the clients' receiver sides now, and let no
        // later SEND make new ones.
        std::lock_guard lock(service->mClientsMutex);
        // From here on getObserver() returns null, and a late SEND is answered with an error.
        service->mClosed = true;
        service->mClients.clear();
        for (auto& [pid, process] : service->mProcesses) {
            release(process);
        }
        service->mProcesses.clear();
    }
    LOGV("Destruct KovService done!");
    // Gives up one strong reference; the object lives on while others hold it, which is why the
    // maps were emptied by hand.
    service->decStrong(service);
}

KovService::KovService() {
    mInitDone = true;
    LOGV("Construct KovService done!\n");
}

KovService::~KovService() {
    // Does nothing harmful the second time: after releaseInstance() the thread is no longer
    // joinable.
    stopWatcher();
    std::lock_guard lock(mClientsMutex);
    for (auto& [pid, process] : mProcesses) {
        release(process);
    }
}

bool KovService::init() {
    if (!mInitDone) {
        return false;
    }
    // Must exist before the watcher starts, since its descriptor is the first in every poll set.
    // Non-blocking, so that neither a write nor the draining read can stall.
    mWatcherWake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!mWatcherWake) {
        LOGW("Failed to call eventfd! errno:%d", errno);
        mInitDone = false;
        return false;
    }
    // Started before the service is published, because clients may call in as soon as addService()
    // succeeds.
    mWatcher = std::thread([this] { watchProcesses(); });
    android::status_t ret = android::defaultServiceManager()->addService(android::KOV_SERVICE_NAME, this, false);
    if (ret != android::NO_ERROR) {
        stopWatcher();
        mInitDone = false;
        return false;
    }
    return true;
}

void KovService::wakeWatcher() {
    const uint64_t one = 1;
    // EAGAIN means the counter is full, hence already readable: the watcher wakes anyway.
    if (mWatcherWake && ::write(mWatcherWake.get(), &one, sizeof one) < 0 && errno != EAGAIN) {
        LOGW("Failed to wake the process watcher! errno:%d", errno);
    }
}

void KovService::stopWatcher() {
    {
        std::lock_guard lock(mClientsMutex);
        // Set under the mutex and followed by a wake-up, so the watcher either sees the flag
        // before it polls or finds the eventfd readable; the stop cannot be missed.
        mWatcherStopping = true;
    }
    wakeWatcher();
    if (mWatcher.joinable()) {
        mWatcher.join();
    }
}

void KovService::watchProcesses() {
    pthread_setname_np(pthread_self(), "ProcessWatcher");
    std::vector<pollfd> waits;
    for (;;) {
        // Slot 0 is the wake-up descriptor; process descriptors follow it.
        waits.assign(1, pollfd{mWatcherWake.get(), POLLIN, 0});
        {
            std::lock_guard lock(mClientsMutex);
            if (mWatcherStopping) {
                return;
            }
            for (const auto& [pid, process] : mProcesses) {
                // Registered clients are left out, as their end arrives through binderDied().
                // reapEndedLocked() skips them too, so an ended one in this set would make poll()
                // return at once, over and over.
                if (!mClients.contains(pid) && process.pidFd >= 0) {
                    waits.push_back(pollfd{process.pidFd, POLLIN, 0});
                }
            }
        }
        // A descriptor closed meanwhile (a registration, an unregistration) only ends this wait: the next pass
        // builds the set afresh from what is held then.
        if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) {
            LOGW("Failed to call poll! errno:%d", errno);
            return;
        }
        if (waits[0].revents & POLLIN) {
            uint64_t count = 0;
            // Resets the counter to zero; otherwise the next poll() would return immediately.
            [[maybe_unused]] ssize_t n = ::read(mWatcherWake.get(), &count, sizeof count);
        }
        std::lock_guard lock(mClientsMutex);
        // Asked again because the stop may have come during the wait.
        if (mWatcherStopping) {
            return;
        }
        reapEndedLocked();
    }
}

// The interface's own overloads carry no pid, so they refuse; remote calls take the pid-based
// paths from onTransact().
android::status_t KovService::send(const char*, size_t) {
    return android::UNKNOWN_ERROR;
}

android::status_t KovService::registerClient(const android::sp<android::IKovClient>&) {
    return android::UNKNOWN_ERROR;
}

android::status_t KovService::onTransact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                         uint32_t flags) {
    // The pid comes from the Binder driver, not from the parcel, so a caller cannot choose whose
    // entry it uses.
    pid_t pid = android::IPCThreadState::self()->getCallingPid();
    switch (code) {
        case SEND:
            if (!data.enforceInterface(IKov::descriptor)) {
                return android::PERMISSION_DENIED;
            }
            return onSend(pid, data, reply);
        case REGISTER_CLIENT: {
            if (!data.enforceInterface(IKov::descriptor)) {
                return android::PERMISSION_DENIED;
            }
            android::sp<android::IKovClient> client = android::IKovClient::asInterface(data.readStrongBinder());
            // The outcome travels in the reply; the transaction itself counts as delivered even
            // when registration was refused.
            reply->writeInt32(registerClient(pid, client));
            return android::NO_ERROR;
        }
        default:
            return BBinder::onTransact(code, data, reply, flags);
    }
}

// All or nothing: a SEND that does not fit is refused, so a client never has half a frame taken in. It may fill
// the free space on both sides of the ring's wrap point, so one that fits is never refused.
android::status_t KovService::onSend(pid_t pid, const android::Parcel& data, android::Parcel* reply) {
    int32_t length = data.readInt32();
    // Held until the bytes are in the ring: entries leave the map under this mutex, so the buffer
    // cannot be freed halfway through the write.
    std::lock_guard lock(mClientsMutex);
    runtime::CBuffer* buffer = getWriteBuffer(pid);
    // The claimed length must be positive and no larger than what the parcel still holds.
    if (!buffer || length <= 0 || static_cast<size_t>(length) > data.dataAvail()) {
        reply->writeInt32(android::UNKNOWN_ERROR);
        return android::NO_ERROR;
    }
    const void* bytes = data.readInplace(static_cast<size_t>(length));
    bool taken =
        bytes && buffer->writeBufferAcrossWrap(static_cast<const char*>(bytes), static_cast<unsigned>(length)) == 0;
    reply->writeInt32(taken ? android::NO_ERROR : android::UNKNOWN_ERROR);
    return android::NO_ERROR;
}

// The caller holds mClientsMutex.
void KovService::reapEndedLocked() {
    for (auto it = mProcesses.begin(); it != mProcesses.end();) {
        if (!mClients.contains(it->first) && hasEnded(it->second.pidFd)) {
            release(it->second);
            it = mProcesses.erase(it);
        } else {
            ++it;
        }
    }
}

// Finds or makes the entry of a process, with mClientsMutex held by the caller. The result points
// into mProcesses, so it must not be used after the lock is released. Null once closed or when no
// channel is free.
KovService::Process* KovService::getObserver(pid_t pid) {
    if (mClosed) {
        return nullptr;
    }
    auto found = mProcesses.find(pid);
    if (found != mProcesses.end()) {
        return &found->second;
    }
    // Ended processes give their channels back first, so that the request below can have one of
    // them.
    reapEndedLocked();
    DataProcessor* processor = DataProcessor::getInstance();
    int channel = processor ? processor->applyChannel() : DataProcessor::INVALID_CHANNEL;
    if (channel == DataProcessor::INVALID_CHANNEL) {
        LOGW("Failed to apply for a valid channel!");
        return nullptr;
    }
    Process process;
    process.receiver = DataProcessor::createReceiver(channel);
    // The observer gets a bare pointer to the receiver, so release() must destroy it before the
    // receiver.
    process.observer = std::make_unique<Observer>(process.receiver.get());
    process.pidFd = openPidFd(pid);
    Process* held = &mProcesses.emplace(pid, std::move(process)).first->second;
    // The watcher may be polling a set built before this entry existed; the wake-up makes it build
    // a new one.
    wakeWatcher();
    return held;
}

runtime::CBuffer* KovService::getWriteBuffer(pid_t pid) {
    Process* process = getObserver(pid);
    if (!process) {
        return nullptr;
    }
    // Made on the first SEND, so a client that merely receives costs no ring buffer or consumer
    // thread.
    if (!process->buffer) {
        process->buffer =
            std::make_unique<runtime::CBuffer>(runtime::CBuffer::DEFAULT_CBUFFER_SIZE,
                                               runtime::CBuffer::DEFAULT_NOTIFY_THRESHOLD, process->observer.get());
        int ret = process->buffer->init();
        if (ret != 0) {
            LOGW("Failed to call CBuffer::init! ret:0x%x", static_cast<unsigned>(ret));
        }
    }
    return process->buffer.get();
}

void KovService::release(Process& process) {
    // The receiver's loops read the buffer, and the buffer's thread calls the receiver: the loops stop first,
    // then the buffer's thread, then the objects go.
    if (process.receiver) {
        process.receiver->stopReceiving();
    }
    process.buffer.reset();
    // The processor may already be gone at shutdown. The channel number is read from the receiver,
    // so this has to precede its reset.
    if (DataProcessor* processor = DataProcessor::getInstance(); processor && process.receiver) {
        processor->releaseChannel(process.receiver->getChannel());
    }
    process.observer.reset();
    process.receiver.reset();
    if (process.pidFd >= 0) {
        ::close(process.pidFd);
        // Keeps a repeated release from closing a number that may by then belong to another
        // descriptor.
        process.pidFd = -1;
    }
}

android::status_t KovService::registerClient(pid_t pid, const android::sp<android::IKovClient>& client) {
    LOGV("enter");
    if (client == nullptr) {
        return android::UNKNOWN_ERROR;
    }
    {
        std::lock_guard lock(mClientsMutex);
        // Spares a process that is already registered the two calls below; the check that decides
        // is the one repeated under the second lock.
        if (mClients.contains(pid)) {
            return android::UNKNOWN_ERROR;
        }
    }
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        LOGW("Failed to get a LinkManager instance!");
        return android::UNKNOWN_ERROR;
    }
    // Two calls into the client: made without the lock.
    auto componentId = static_cast<Component::Id>(client->getComponentId() & 0xff);
    // Keeps the low 8 bits: an id of 257 becomes 1.
    auto systemId = static_cast<Component::Sid>(client->getSystemId() & 0xff);

    std::lock_guard lock(mClientsMutex);
    // Another registration from the same pid may have finished while the lock was released for the
    // calls.
    if (mClients.contains(pid)) {
        return android::UNKNOWN_ERROR;
    }
    const Component& component = Component::createComponent(componentId, systemId);
    auto attr = std::make_unique<BinderLinkAttribute>(client);
    attr->setComponent(component);
    // A process that sent before registering already has its entry, and that same receiver is tied
    // to the link here. Without an entry the client is still registered, but its link attribute
    // has no receiver attached.
    if (Process* process = getObserver(pid)) {
        process->receiver->attachLinkAttr(attr.get());
    }
    int ret = links->addLink(attr.get(), nullptr);
    if (ret != 0) {
        LOGW("Failed to call addLink! ret:0x%x", static_cast<unsigned>(ret));
        return android::UNKNOWN_ERROR;
    }
    // The record refers to the service weakly, so a registered client does not keep the service
    // alive.
    auto record = android::sp<Client>::make(android::wp<KovService>(this), pid, std::move(attr));
    android::IInterface::asBinder(client)->linkToDeath(record, nullptr, 0);
    // Binder holds a death recipient weakly; this map entry is the strong reference that keeps the
    // notification working.
    mClients.emplace(pid, record);
    LOGV("leave");
    return android::NO_ERROR;
}

// Takes a client's link, record and process entry away, whether it died or left. The maps change
// under the lock, while the slow teardown follows on local objects.
android::status_t KovService::unregisterClient(pid_t pid) {
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        LOGW("Failed to get a LinkManager instance!");
        return android::UNKNOWN_ERROR;
    }
    android::sp<Client> record;
    Process process;
    {
        std::lock_guard lock(mClientsMutex);
        auto found = mClients.find(pid);
        if (found == mClients.end()) {
            return android::UNKNOWN_ERROR;
        }
        record = found->second;
        int ret = links->removeLink(record->mLinkAttr.get(), nullptr);
        // On failure nothing has been erased yet, so the client stays registered as before.
        if (ret != 0) {
            LOGW("Failed to call removeLink! ret:0x%x", static_cast<unsigned>(ret));
            return android::UNKNOWN_ERROR;
        }
        mClients.erase(found);
        if (auto held = mProcesses.find(pid); held != mProcesses.end()) {
            // Moved out so that stopping the receiver and the buffer's thread happens without the
            // lock, and other clients' calls need not wait for it.
            process = std::move(held->second);
            mProcesses.erase(held);
        }
    }
    release(process);
    if (record->mLinkAttr->mClient != nullptr) {
        android::IInterface::asBinder(record->mLinkAttr->mClient)->unlinkToDeath(record, nullptr, 0);
    }
    record->mLinkAttr->mClient.clear();
    record->mLinkAttr->mService.clear();
    return android::NO_ERROR;
}

void KovService::Client::binderDied(const android::wp<android::IBinder>& /*who*/) {
    android::sp<KovService> service = mKovService.promote();
    // Promotion fails once the service has been destroyed; its destructor has then released the
    // entries already.
    if (service != nullptr) {
        service->unregisterClient(mPid);
    }
}

}  // namespace kov
