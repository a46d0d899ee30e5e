#pragma once
// ProcessState: this process's part in Binder, made on first use and kept until the process ends.
//
// Transport: every process listens on a Unix stream socket of its own (/dev/socket/binder/<pid>); the
// service manager also on /dev/socket/servicemanager. A thread that calls another process opens one
// connection to it and keeps it; the kernel's credentials of that connection name the caller.
//
// An object of this process that is handed to another gets a random 64-bit address, which that
// process names in its calls, and which cannot be guessed. The object is kept alive while a process
// that this process gave it to lives; a process that got it from a third one relies on that one's
// hold. A process's death is seen through a pidfd: its proxies' death recipients are told, and the
// objects it was given are released.
//
// The thread pool: startThreadPool() starts a first Binder thread and joinThreadPool() adds the
// caller; when every Binder thread is busy another is started, up to the maximum. Idle Binder
// threads sleep in the kernel.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "binder/IBinder.h"

namespace android {

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    /// The service manager, or null when none answers now.
    sp<IBinder> getContextObject(const sp<IBinder>& caller);

    void startThreadPool();
    /// Binder threads started on demand besides those that joined the pool (15 by default).
    status_t setThreadPoolMaxThreadCount(size_t maxThreads);

    /// Serves `object` as the board's service manager, on its well-known socket. ALREADY_EXISTS when
    /// another service manager answers there.
    status_t becomeContextManager(const sp<BBinder>& object);

    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

private:
    friend class BBinder;
    friend class BpBinder;
    friend class IPCThreadState;
    friend class Parcel;

    ProcessState();
    ~ProcessState() override;

    // Objects of this process known to others.
    uint64_t exportNode(BBinder* object);
    void forgetNode(uint64_t id, const BBinder* object);
    sp<BBinder> lookupNode(uint64_t id);
    /// `pid` was given `object`: keep it alive while `pid` lives.
    void keepForPeer(const sp<IBinder>& object, pid_t pid);

    // Objects of other processes.
    sp<IBinder> proxyFor(pid_t owner, uint64_t node);
    void forgetProxy(pid_t owner, uint64_t node, const BpBinder* proxy);
    /// Watches `pid` for its death; false when it is already gone.
    bool watchPeer(pid_t pid);
    /// False once a watched `pid` has ended, even before its death notices have gone out.
    bool peerAlive(pid_t pid);
    void peerDied(pid_t pid);

    /// A new connection to the process `pid`, checked to be that process; -1 when it cannot be reached.
    static int connectTo(pid_t pid);

    // The pool's event loop.
    enum class Event : uint8_t { kListener = 1, kConnection = 2, kDeath = 3 };
    struct Ready {
        Event event;
        int fd;
        pid_t pid;
    };
    Ready waitForEvent();
    void acceptConnection(int listener);
    void rearm(int fd, pid_t pid);
    void dropConnection(int fd);
    void spawnPooledThread();
    bool watch(Event event, int fd, pid_t pid, bool add);

    const pid_t mPid;
    int mEpoll = -1;
    int mListener = -1;
    int mContextListener = -1;

    struct Node {
        wp<BBinder> object;
        sp<BBinder> keep;  // held while a process that was given the object lives
        std::set<pid_t> holders;
    };
    std::mutex mLock;
    std::map<uint64_t, Node> mNodes;
    std::map<std::pair<pid_t, uint64_t>, wp<BpBinder>> mProxies;
    std::map<pid_t, int> mPeers;  // pid -> its pidfd

    std::mutex mArmLock;  // re-arming and closing connections

    std::mutex mPoolLock;
    size_t mMaxThreads = 15;
    size_t mSpawned = 0;
    size_t mIdle = 0;
};

}  // namespace android
