#define LOG_TAG "binder"

#include "binder/IPCThreadState.h"

#include <unistd.h>

#include <memory>

#include "Wire.h"
#include "binder/Binder.h"
#include "binder/Parcel.h"
#include "binder/ProcessState.h"

namespace android {

IPCThreadState* IPCThreadState::self() {
    thread_local std::unique_ptr<IPCThreadState> state(new IPCThreadState);
    return state.get();
}

IPCThreadState::~IPCThreadState() {
    for (const auto& [pid, fd] : mOutgoing) {
        close(fd);
    }
}

pid_t IPCThreadState::getCallingPid() const {
    return mIncoming.empty() ? getpid() : mIncoming.back().pid;
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    const sp<ProcessState> ps = ProcessState::self();
    for (;;) {
        const ProcessState::Ready ready = ps->waitForEvent();
        switch (ready.event) {
            case ProcessState::Event::kListener:
                ps->acceptConnection(ready.fd);
                break;
            case ProcessState::Event::kDeath:
                ps->peerDied(ready.pid);
                break;
            case ProcessState::Event::kConnection:
                if (serveConnection(ready.fd, ready.pid)) {
                    ps->rearm(ready.fd, ready.pid);
                } else {
                    ps->dropConnection(ready.fd);
                }
                break;
        }
    }
}

bool IPCThreadState::connect(pid_t owner, int* fd) {
    *fd = ProcessState::connectTo(owner);
    if (*fd < 0) {
        return false;
    }
    mOutgoing[owner] = *fd;
    return true;
}

bool IPCThreadState::serveConnection(int fd, pid_t pid) {
    WireHeader header{};
    std::vector<uint8_t> body;
    // A reply that nobody waits for, or bytes that are no message, end the connection.
    return readMessage(fd, header, body, kRequestPatienceMs) == NO_ERROR && header.type == kWireTransaction &&
           serveRequest(fd, pid, header, body);
}

bool IPCThreadState::serveRequest(int fd, pid_t pid, const WireHeader& header, std::vector<uint8_t>& body) {
    const sp<ProcessState> ps = ProcessState::self();
    Parcel data;
    data.mData.swap(body);
    Parcel reply;
    status_t status = DEAD_OBJECT;  // the object is gone, or the caller named none of ours
    uint32_t replyFlags = kWireTargetGone;
    mIncoming.push_back({fd, pid, false});
    if (const sp<BBinder> target = ps->lookupNode(header.node)) {
        replyFlags = 0;
        status = header.flags != 0 ? BAD_VALUE : target->transact(header.code, data, &reply, 0);
    }
    const bool broken = mIncoming.back().broken;
    mIncoming.pop_back();
    if (broken) {
        return false;  // a nested call found the caller gone
    }
    if (reply.dataSize() > kMaxParcelBytes) {
        reply.freeData();
        status = FAILED_TRANSACTION;
    }
    for (const sp<IBinder>& object : reply.mObjects) {
        ps->keepForPeer(object, pid);
    }
    const WireHeader out{kWireMagic, kWireReply, 0, 0, replyFlags, status, static_cast<uint32_t>(reply.dataSize())};
    return writeMessage(fd, out, reply.data(), reply.dataSize()) == NO_ERROR;
}

status_t IPCThreadState::transact(pid_t owner, uint64_t node, uint32_t code, const Parcel& data, Parcel* reply,
                                  bool* targetGone) {
    *targetGone = false;
    if (data.dataSize() > kMaxParcelBytes) {
        return FAILED_TRANSACTION;
    }
    const sp<ProcessState> ps = ProcessState::self();
    // Back to a process whose call this thread serves: over that call's connection, where its thread waits.
    Incoming* nested = nullptr;
    for (auto it = mIncoming.rbegin(); it != mIncoming.rend(); ++it) {
        if (it->pid == owner) {
            nested = &*it;
            break;
        }
    }
    int fd = -1;
    bool cached = false;
    if (nested != nullptr) {
        if (nested->broken) {
            *targetGone = true;
            return DEAD_OBJECT;
        }
        fd = nested->fd;
    } else if (auto it = mOutgoing.find(owner); it != mOutgoing.end()) {
        fd = it->second;
        cached = true;
    } else if (!connect(owner, &fd)) {
        *targetGone = true;
        return DEAD_OBJECT;
    }
    // The connection can no longer be trusted to be in step: a nested one ends with its call, our own is closed.
    const size_t nestedIndex = nested != nullptr ? static_cast<size_t>(nested - mIncoming.data()) : 0;
    auto fail = [&](status_t status) {
        if (nested != nullptr) {
            mIncoming[nestedIndex].broken = true;
        } else {
            close(fd);
            mOutgoing.erase(owner);
        }
        *targetGone = status == DEAD_OBJECT;
        return status;
    };

    for (const sp<IBinder>& object : data.mObjects) {
        ps->keepForPeer(object, owner);  // before the other side can see it
    }
    const WireHeader request{kWireMagic, kWireTransaction, node, code, 0, 0, static_cast<uint32_t>(data.dataSize())};
    status_t sent = writeMessage(fd, request, data.data(), data.dataSize());
    if (sent != NO_ERROR && cached) {
        // A connection kept from an earlier call may lead to a process that has ended since, whose pid
        // another process now has. Nothing was delivered, so a fresh connection may try again.
        close(fd);
        mOutgoing.erase(owner);
        if (!connect(owner, &fd)) {
            *targetGone = true;
            return DEAD_OBJECT;
        }
        sent = writeMessage(fd, request, data.data(), data.dataSize());
    }
    if (sent != NO_ERROR) {
        return fail(DEAD_OBJECT);
    }
    for (;;) {
        WireHeader header{};
        std::vector<uint8_t> body;
        if (const status_t status = readMessage(fd, header, body, kWaitForAnswer); status != NO_ERROR) {
            return fail(status);
        }
        if (header.type == kWireReply) {
            if (reply != nullptr) {
                reply->freeData();
                reply->mData.swap(body);
            }
            *targetGone = (header.flags & kWireTargetGone) != 0;
            return header.status;
        }
        // A call back from the process we wait for: serve it on this thread.
        if (!serveRequest(fd, owner, header, body)) {
            return fail(DEAD_OBJECT);
        }
    }
}

}  // namespace android
