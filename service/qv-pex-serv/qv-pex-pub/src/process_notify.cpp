#include "qv_pex_pub/process_notify.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "pub_log.h"

namespace {

constexpr const char* kPrefix = "PROCESS_NOTIFY";
constexpr const char* kEventNames[] = {"MODEM_DUMP", "PLOG_START", "RVXD_RESTART"};

// Listeners that wait with a stop flag each keep an eventfd here; process_notify_wake() signals them all.
std::mutex gWakeMutex;
std::vector<int> gWakeFds;

int openSocket(uint32_t port, const char* who) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, PROCESS_NOTIFY_NETLINK_PROTOCOL);
    if (fd < 0) {
        PUB_LOG("%scall socket error: %d - %s", who, errno, strerror(errno));
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        if (port == 0) {
            PUB_LOG("send_process_notify setsockopt for send socket error:%d-%s \n", errno, strerror(errno));
        } else {
            PUB_LOG("setsockopt error:%d-%s \n", errno, strerror(errno));
        }
        close(fd);
        return -1;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = port;
    addr.nl_groups = PROCESS_NOTIFY_GROUP;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        PUB_LOG("%scall bind error: %d - %s", who, errno, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

/// Event of a notice text by substring, in the listener's order of tests; -1 when none is recognised.
int recognise(const char* text, NoticeVariant variant) {
    if (strstr(text, kPrefix) == nullptr) {
        return -1;
    }
    if (variant == NoticeVariant::Recorder && strstr(text, kEventNames[PLOG_START]) != nullptr) {
        PUB_LOG("monitor_process_notify_event get pc-log start event");
        return PLOG_START;
    }
    if (strstr(text, kEventNames[MODEM_DUMP]) != nullptr) {
        PUB_LOG("monitor_process_notify_event get dump event");
        return MODEM_DUMP;
    }
    if (strstr(text, kEventNames[RVXD_RESTART]) != nullptr) {
        PUB_LOG("monitor_process_notify_event get rvxd-restart event");
        return RVXD_RESTART;
    }
    PUB_LOG("monitor_process_notify_event get other event");
    return -1;
}

}  // namespace

int send_process_notify(int event) {
    if (event < 0 || event > RVXD_RESTART) {
        PUB_LOG("invalid parameter. type:%d.", event);
        return -1;
    }
    // Port id 0: the kernel picks a free one. A program that also listens holds its own pid as port id.
    const int fd = openSocket(0, "send_process_notify ");
    if (fd < 0) {
        return -1;
    }
    process_notify_msg msg{};
    char text[PROCESS_NOTIFY_TEXT_MAX] = {};
    snprintf(text, sizeof(text), "%s:%s", kPrefix, kEventNames[event]);
    const size_t textLen = strlen(text);
    memcpy(msg.text, text, textLen);
    msg.length = static_cast<uint32_t>(PROCESS_NOTIFY_HEADER_SIZE + textLen);
    msg.flags = 0;
    msg.sender_pid = static_cast<uint32_t>(getpid());

    sockaddr_nl dest{};
    dest.nl_family = AF_NETLINK;
    dest.nl_pid = 0;
    dest.nl_groups = PROCESS_NOTIFY_GROUP;
    iovec iov{&msg, msg.length};
    msghdr hdr{};
    hdr.msg_name = &dest;
    hdr.msg_namelen = sizeof(dest);
    hdr.msg_iov = &iov;
    hdr.msg_iovlen = 1;
    const ssize_t sent = sendmsg(fd, &hdr, 0);
    const int savedErrno = errno;
    PUB_LOG("send msg %s . type:%d. return:%zd.\n", text, event, sent);
    close(fd);
    if (sent < 0) {
        PUB_LOG("call sendmsg error: %d - %s", savedErrno, strerror(savedErrno));
        return -1;
    }
    return 0;
}

void process_notify_wake() {
    std::lock_guard lock(gWakeMutex);
    for (const int fd : gWakeFds) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof(one));
    }
}

int monitor_process_notify_event(NoticeVariant variant, const std::atomic<bool>* stop) {
    const int fd = openSocket(static_cast<uint32_t>(getpid()), "");
    if (fd < 0) {
        return -1;
    }
    int wakeFd = -1;
    if (stop != nullptr) {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::lock_guard lock(gWakeMutex);
        gWakeFds.push_back(wakeFd);
    }
    std::vector<char> buffer(sizeof(process_notify_msg));
    int result = -1;
    int lastReceived = 0;
    for (;;) {
        if (stop != nullptr && stop->load()) {
            // The callers test their stop flag before they act on the result, so this count is never taken for
            // an event.
            result = lastReceived;
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, wakeFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            PUB_LOG("poll error: %d - %s", errno, strerror(errno));
            break;
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof(count));
            continue;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        PUB_LOG("will call recvmsg.");
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0) {
            PUB_LOG("shutdown");
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            PUB_LOG("recvmsg error: %d - %s", errno, strerror(errno));
            break;
        }
        lastReceived = static_cast<int>(got);
        char text[PROCESS_NOTIFY_TEXT_MAX] = {};
        if (static_cast<size_t>(got) > PROCESS_NOTIFY_HEADER_SIZE) {
            const size_t n = std::min(static_cast<size_t>(got) - PROCESS_NOTIFY_HEADER_SIZE, sizeof(text) - 1);
            memcpy(text, buffer.data() + PROCESS_NOTIFY_HEADER_SIZE, n);
        }
        PUB_LOG("%s", text);
        result = recognise(text, variant);
        if (result >= 0) {
            break;
        }
    }
    if (wakeFd >= 0) {
        std::lock_guard lock(gWakeMutex);
        gWakeFds.erase(std::remove(gWakeFds.begin(), gWakeFds.end(), wakeFd), gWakeFds.end());
        close(wakeFd);
    }
    close(fd);
    return result;
}
