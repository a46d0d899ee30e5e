// Kernel uevents. A netlink uevent socket also hears what any local process with the right to send multicasts
// sends, so the receive checks the sender: the kernel's port id is 0 and its credentials are root's.

#include <cutils/uevent.h>

#include <errno.h>
#include <linux/netlink.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int uevent_open_socket(int buf_sz, bool /*passcred*/) {
    const int fd = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // SO_RCVBUFFORCE lifts the system's limit where we may; elsewhere the ordinary request has to do.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf_sz, sizeof(buf_sz)) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf_sz, sizeof(buf_sz));
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;  // the kernel picks a free port id
    addr.nl_groups = 0xffffffff;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

extern "C" ssize_t uevent_kernel_multicast_recv(int socket, void* buffer, size_t length) {
    for (;;) {
        iovec iov{buffer, length};
        sockaddr_nl addr{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_name = &addr;
        msg.msg_namelen = sizeof(addr);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(socket, &msg, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        const cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        const bool haveCred = cmsg != nullptr && cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_CREDENTIALS &&
                              cmsg->cmsg_len >= CMSG_LEN(sizeof(ucred));
        ucred cred{};
        if (haveCred) {
            ::memcpy(&cred, CMSG_DATA(cmsg), sizeof(cred));
        }
        const bool fromKernel = haveCred && cred.uid == 0 && addr.nl_pid == 0 && addr.nl_groups != 0;
        if (fromKernel) {
            return n;
        }
        // Not the kernel's: the next message overwrites it, and the caller never sees it.
    }
}
