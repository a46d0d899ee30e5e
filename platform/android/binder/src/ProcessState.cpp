#define LOG_TAG "binder"

#include "binder/ProcessState.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Wire.h"
#include "binder/Binder.h"
#include "binder/BpBinder.h"
#include "binder/IPCThreadState.h"
#include "utils/Log.h"

namespace android {

namespace {

// The context object (the service manager) has the address 0 in its process.
constexpr uint64_t kContextNode = 0;

uint64_t randomId() {
    uint64_t id = 0;
    while (id == kContextNode) {
        if (getrandom(&id, sizeof(id), 0) != static_cast<ssize_t>(sizeof(id))) {
            id = 0;
        }
    }
    return id;
}

sockaddr_un socketAddress(const char* path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
    return addr;
}

std::string peerSocketPath(pid_t pid) {
    return std::string(kBinderSocketDir) + "/" + std::to_string(pid);
}

pid_t peerPid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : -1;
}

int connectPath(const char* path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_un addr = socketAddress(path);
    int result;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// A listening socket at `path` that every user of the board may connect to.
int listenAt(const char* path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    unlink(path);  // left by an earlier process of this pid, or by a service manager that died
    const sockaddr_un addr = socketAddress(path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path, 0666) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        ALOGE("cannot listen at %s: %s", path, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

/// The socket folders; the sticky shared one lets each process make and remove only its own socket.
void makeSocketDirs() {
    if (mkdir(kSocketDir, 0755) != 0 && errno != EEXIST) {
        ALOGE("cannot make %s: %s", kSocketDir, strerror(errno));
    }
    if (mkdir(kBinderSocketDir, 01777) == 0) {
        chmod(kBinderSocketDir, 01777);  // not narrowed by the umask
    } else if (errno != EEXIST) {
        ALOGE("cannot make %s: %s", kBinderSocketDir, strerror(errno));
    }
}

// What an epoll entry stands for: the event, the peer's pid and the descriptor, in one 64-bit word.
uint64_t encode(uint8_t event, pid_t pid, int fd) {
    return (uint64_t{event} << 56) | (uint64_t{static_cast<uint32_t>(pid) & 0xFFFFFFu} << 32) |
           static_cast<uint32_t>(fd);
}

}  // namespace

sp<ProcessState> ProcessState::self() {
    // Never destroyed: Binder threads run until the process ends and use it to the last.
    static sp<ProcessState>* const instance = new sp<ProcessState>(new ProcessState);
    return *instance;
}

ProcessState::ProcessState() : mPid(getpid()) {
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (mEpoll < 0) {
        ALOGE("epoll_create1: %s", strerror(errno));
        return;
    }
    makeSocketDirs();
    mListener = listenAt(peerSocketPath(mPid).c_str());
    if (mListener >= 0) {
        watch(Event::kListener, mListener, 0, true);
    }
}

ProcessState::~ProcessState() = default;

sp<IBinder> ProcessState::getContextObject(const sp<IBinder>& /*caller*/) {
    const int fd = connectPath(kServiceManagerSocket);
    if (fd < 0) {
        return nullptr;
    }
    const pid_t pid = peerPid(fd);
    close(fd);
    if (pid <= 0) {
        return nullptr;
    }
    return pid == mPid ? sp<IBinder>(lookupNode(kContextNode)) : proxyFor(pid, kContextNode);
}

void ProcessState::startThreadPool() {
    bool start = false;
    {
        std::lock_guard lock(mPoolLock);
        if (mSpawned == 0) {
            mSpawned = 1;
            start = true;
        }
    }
    if (start) {
        spawnPooledThread();
    }
}

status_t ProcessState::setThreadPoolMaxThreadCount(size_t maxThreads) {
    if (maxThreads == 0) {
        return BAD_VALUE;
    }
    std::lock_guard lock(mPoolLock);
    mMaxThreads = maxThreads;
    return NO_ERROR;
}

status_t ProcessState::becomeContextManager(const sp<BBinder>& object) {
    if (object == nullptr) {
        return BAD_VALUE;
    }
    // One service manager per board: the lock goes with its process, however that ends, so a
    // successor may then take the socket over.
    const int lockFd = open(kServiceManagerLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (lockFd >= 0) {
            close(lockFd);
        }
        return ALREADY_EXISTS;
    }
    {
        std::lock_guard lock(mLock);
        if (mContextListener >= 0) {
            return ALREADY_EXISTS;
        }
        mNodes[kContextNode] = {object, object, {}};
        object->mNodeId.store(kContextNode, std::memory_order_release);
    }
    mContextListener = listenAt(kServiceManagerSocket);
    if (mContextListener < 0) {
        return UNKNOWN_ERROR;
    }
    watch(Event::kListener, mContextListener, 0, true);
    return NO_ERROR;
}

uint64_t ProcessState::exportNode(BBinder* object) {
    std::lock_guard lock(mLock);
    uint64_t id = object->mNodeId.load(std::memory_order_acquire);
    if (id != 0 || (mNodes.contains(kContextNode) && mNodes[kContextNode].object == object)) {
        return id;
    }
    do {
        id = randomId();
    } while (mNodes.contains(id));
    mNodes[id].object = object;
    object->mNodeId.store(id, std::memory_order_release);
    return id;
}

void ProcessState::forgetNode(uint64_t id, const BBinder* object) {
    std::lock_guard lock(mLock);
    if (auto it = mNodes.find(id); it != mNodes.end() && it->second.object.unsafe_get() == object) {
        mNodes.erase(it);
    }
}

sp<BBinder> ProcessState::lookupNode(uint64_t id) {
    std::lock_guard lock(mLock);
    const auto it = mNodes.find(id);
    return it != mNodes.end() ? it->second.object.promote() : nullptr;
}

void ProcessState::keepForPeer(const sp<IBinder>& object, pid_t pid) {
    BBinder* local = object->localBinder();
    if (local == nullptr || pid == mPid || !watchPeer(pid)) {
        return;  // a proxy is kept by its owner; a process that is gone keeps nothing
    }
    std::lock_guard lock(mLock);
    const auto it = mNodes.find(local->mNodeId.load(std::memory_order_acquire));
    if (it != mNodes.end() && it->second.object == local) {
        it->second.holders.insert(pid);
        it->second.keep = local;
    }
}

sp<IBinder> ProcessState::proxyFor(pid_t owner, uint64_t node) {
    std::lock_guard lock(mLock);
    wp<BpBinder>& entry = mProxies[{owner, node}];
    sp<BpBinder> proxy = entry.promote();
    if (proxy == nullptr) {
        proxy = new BpBinder(owner, node);  // the entry's old proxy, if any, is on its way out
        entry = proxy;
    }
    return proxy;
}

void ProcessState::forgetProxy(pid_t owner, uint64_t node, const BpBinder* proxy) {
    std::lock_guard lock(mLock);
    if (auto it = mProxies.find({owner, node}); it != mProxies.end() && it->second.unsafe_get() == proxy) {
        mProxies.erase(it);
    }
}

bool ProcessState::watchPeer(pid_t pid) {
    std::lock_guard lock(mLock);
    if (mPeers.contains(pid)) {
        return true;
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return false;
    }
    if (!watch(Event::kDeath, pidfd, pid, true)) {
        close(pidfd);
        return false;
    }
    mPeers[pid] = pidfd;
    return true;
}

bool ProcessState::peerAlive(pid_t pid) {
    std::lock_guard lock(mLock);
    const auto it = mPeers.find(pid);
    if (it == mPeers.end()) {
        return true;  // not watched: its calls tell
    }
    pollfd ended{it->second, POLLIN, 0};
    return poll(&ended, 1, 0) == 0;
}

void ProcessState::peerDied(pid_t pid) {
    std::vector<sp<BpBinder>> proxies;
    std::vector<sp<BBinder>> released;  // freed after the lock is dropped: destructors come back here
    {
        std::lock_guard lock(mLock);
        if (auto it = mPeers.find(pid); it != mPeers.end()) {
            epoll_ctl(mEpoll, EPOLL_CTL_DEL, it->second, nullptr);
            close(it->second);
            mPeers.erase(it);
        }
        for (auto it = mProxies.lower_bound({pid, 0}); it != mProxies.end() && it->first.first == pid; ++it) {
            if (sp<BpBinder> proxy = it->second.promote()) {
                proxies.push_back(std::move(proxy));
            }
        }
        for (auto& [id, node] : mNodes) {
            if (node.holders.erase(pid) > 0 && node.holders.empty() && id != kContextNode) {
                released.push_back(std::move(node.keep));
            }
        }
    }
    for (const sp<BpBinder>& proxy : proxies) {
        proxy->sendObituary();
    }
}

int ProcessState::connectTo(pid_t pid) {
    const int fd = connectPath(peerSocketPath(pid).c_str());
    if (fd >= 0 && peerPid(fd) != pid) {
        close(fd);  // a stale socket file taken over by another process
        return -1;
    }
    return fd;
}

bool ProcessState::watch(Event event, int fd, pid_t pid, bool add) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT | (event == Event::kConnection ? EPOLLRDHUP : 0u);
    ev.data.u64 = encode(static_cast<uint8_t>(event), pid, fd);
    if (epoll_ctl(mEpoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0) {
        ALOGE("epoll_ctl: %s", strerror(errno));
        return false;
    }
    return true;
}

ProcessState::Ready ProcessState::waitForEvent() {
    {
        std::lock_guard lock(mPoolLock);
        ++mIdle;
    }
    epoll_event ev{};
    while (epoll_wait(mEpoll, &ev, 1, -1) != 1) {
        // Only EINTR ends a wait without an event.
    }
    bool spawn = false;
    {
        std::lock_guard lock(mPoolLock);
        --mIdle;
        if (mIdle == 0 && mSpawned < mMaxThreads) {
            ++mSpawned;
            spawn = true;  // keep one thread listening while this one serves
        }
    }
    if (spawn) {
        spawnPooledThread();
    }
    const uint64_t word = ev.data.u64;
    return {static_cast<Event>(word >> 56), static_cast<int>(static_cast<uint32_t>(word)),
            static_cast<pid_t>((word >> 32) & 0xFFFFFFu)};
}

void ProcessState::acceptConnection(int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    watch(Event::kListener, listener, 0, false);
    if (fd < 0) {
        return;
    }
    const pid_t pid = peerPid(fd);
    if (pid <= 0 || !watch(Event::kConnection, fd, pid, true)) {
        close(fd);
    }
}

void ProcessState::rearm(int fd, pid_t pid) {
    // The thread that gets the connection's next event may close it. The kernel orders that after the
    // re-arm; the lock shows the order to the thread sanitizer too, which does not follow epoll there.
    std::unique_lock lock(mArmLock);
    if (!watch(Event::kConnection, fd, pid, false)) {
        lock.unlock();
        dropConnection(fd);
    }
}

void ProcessState::dropConnection(int fd) {
    std::lock_guard lock(mArmLock);
    epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
}

void ProcessState::spawnPooledThread() {
    static std::atomic<int> sCount{0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int index = ++sCount;
    auto name = std::make_unique<std::string>("Binder:" + std::to_string(mPid) + "_" + std::to_string(index));
    const int result = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            std::unique_ptr<std::string> threadName(static_cast<std::string*>(arg));
            pthread_setname_np(pthread_self(), threadName->substr(0, 15).c_str());
            threadName.reset();
            IPCThreadState::self()->joinThreadPool(false);
            return nullptr;
        },
        name.get());
    pthread_attr_destroy(&attr);
    if (result == 0) {
        name.release();  // the thread owns it now
    } else {
        ALOGE("cannot start a Binder thread: %s", strerror(result));
        std::lock_guard lock(mPoolLock);
        --mSpawned;
    }
}

}  // namespace android
