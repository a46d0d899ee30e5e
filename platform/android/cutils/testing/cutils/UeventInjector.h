#pragma once
// For tests on a board: sends a uevent that listeners receive as the kernel's, or one of another sender.
//
// A board has a network namespace of its own, in which root may write to the kernel's uevent socket (port 0);
// the kernel then multicasts the text as its own uevent (port 0, uid 0, with a SEQNUM field added). Sent
// straight to the uevent group instead, it comes from our own port id, and uevent_kernel_multicast_recv drops it.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cutils::testing {

/// `text` holds the event's NUL-separated fields. Returns false when it could not be sent.
inline bool injectUevent(std::string_view text, bool asKernel = true) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;  // port id 0: the kernel picks one, which cannot clash with a listener's
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    std::string message;
    if (asKernel) {
        // The kernel takes a netlink message of type 16 (as udev's own sends) and passes its payload on.
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(sizeof(header) + text.size());
        header.nlmsg_type = 16;
        header.nlmsg_flags = NLM_F_REQUEST;
        message.assign(reinterpret_cast<const char*>(&header), sizeof(header));
    }
    message.append(text);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = asKernel ? 0 : 1;
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace cutils::testing
