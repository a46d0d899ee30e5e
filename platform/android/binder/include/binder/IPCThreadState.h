#pragma once
// IPCThreadState: what one thread knows about its Binder calls. It makes the thread's outgoing
// transactions, and while it waits for a reply it serves the calls that the other process makes back
// to it (a nested call), so a service may call its client inside a call and a client may call the
// service inside a callback. getCallingPid names the process whose call this thread is serving, as
// the kernel reported it for the connection; it is this process when the thread serves no call.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <vector>

#include "utils/Errors.h"

namespace android {

class Parcel;
class ProcessState;
struct WireHeader;

class IPCThreadState {
public:
    /// The state of the calling thread, made on first use and freed when the thread ends.
    static IPCThreadState* self();

    pid_t getCallingPid() const;

    /// Makes this thread one of the process's Binder threads; it serves calls and death notices
    /// until the process ends.
    void joinThreadPool(bool isMain = true);

    IPCThreadState(const IPCThreadState&) = delete;
    IPCThreadState& operator=(const IPCThreadState&) = delete;
    ~IPCThreadState();

private:
    friend class BpBinder;
    friend class ProcessState;

    IPCThreadState() = default;

    /// `targetGone` tells whether the object or its process is gone, rather than the object's own
    /// status being an error.
    status_t transact(pid_t owner, uint64_t node, uint32_t code, const Parcel& data, Parcel* reply, bool* targetGone);
    /// Serves one request that has arrived on `fd` from `pid` and sends its reply; false when the
    /// connection can no longer be used.
    bool serveRequest(int fd, pid_t pid, const WireHeader& header, std::vector<uint8_t>& body);
    /// Opens this thread's connection to `owner`; false when it cannot be reached.
    bool connect(pid_t owner, int* fd);
    /// Serves the next request on a connection of the pool; false when it is to be closed.
    bool serveConnection(int fd, pid_t pid);

    // Calls being served by this thread, innermost last: a call to their process goes back over the
    // same connection, to the thread that waits there.
    struct Incoming {
        int fd;
        pid_t pid;
        bool broken;
    };
    std::vector<Incoming> mIncoming;
    // This thread's own connections to other processes, one each.
    std::map<pid_t, int> mOutgoing;
};

}  // namespace android
