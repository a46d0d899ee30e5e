// The UDP transport on loopback sockets: whom a server answers, whom a client hears, and whole datagrams.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "TransportOwner.h"
#include "runtime/Udp.h"

namespace runtime::test {
namespace {

/// A plain socket bound to an ephemeral loopback port.
class Peer {
public:
    Peer() : mFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
        mPort = ntohs(addr.sin_port);
    }
    ~Peer() { close(mFd); }

    int port() const { return mPort; }
    void sendTo(int port, const std::string& bytes) const {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    /// One datagram, or "" when none arrives within `ms`; `fromPort` gets its source port.
    std::string receive(int ms = 10000, int* fromPort = nullptr) const {
        pollfd fd{mFd, POLLIN, 0};
        if (poll(&fd, 1, ms) <= 0) {
            return "";
        }
        char bytes[65536];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(mFd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (fromPort != nullptr) {
            *fromPort = ntohs(from.sin_port);
        }
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "";
    }

private:
    int mFd;
    int mPort = 0;
};

int freePort() {
    Peer probe;
    return probe.port();
}

udp_attr_t attr(int port, bool server) {
    udp_attr_t a{};
    strcpy(a.ip_addr, "127.0.0.1");
    a.ip_port = port;
    a.is_server = server;
    return a;
}

TEST(Udp, ServerAnswersWhoeverSpokeLast) {
    const int port = freePort();
    udp_attr_t a = attr(port, true);
    TransportOwner owner;
    udp_t* udp = udp_open(&a, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    ASSERT_NE(udp, nullptr);
    ASSERT_EQ(udp->start(udp), 0);
    EXPECT_EQ(udp->write(udp, "nobody", 6), 0);  // nobody to answer yet: dropped

    Peer first;
    Peer second;
    first.sendTo(port, "hello");
    EXPECT_EQ(owner.waitFor(5), "hello");
    ASSERT_EQ(udp->write(udp, "to-first", 8), 0);
    EXPECT_EQ(first.receive(), "to-first");
    second.sendTo(port, "again");
    EXPECT_EQ(owner.waitFor(10), "helloagain");
    ASSERT_EQ(udp->write(udp, "to-second", 9), 0);
    EXPECT_EQ(second.receive(), "to-second");
    EXPECT_EQ(first.receive(0), "");
    EXPECT_EQ(udp->close(udp), 0);
}

TEST(Udp, ClientHearsOnlyItsPeer) {
    Peer peer;
    Peer stranger;
    udp_attr_t a = attr(peer.port(), false);
    TransportOwner owner;
    udp_t* udp = udp_open(&a, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    ASSERT_NE(udp, nullptr);
    ASSERT_EQ(udp->start(udp), 0);
    ASSERT_EQ(udp->write(udp, "ping", 4), 0);
    int clientPort = 0;
    ASSERT_EQ(peer.receive(10000, &clientPort), "ping");
    stranger.sendTo(clientPort, "stranger");
    peer.sendTo(clientPort, "peer");
    EXPECT_EQ(owner.waitFor(4), "peer");
    EXPECT_EQ(udp->close(udp), 0);
}

TEST(Udp, LargeDatagramsAndBurstsArriveWholeWhileTheOwnerIsShortOfRoom) {
    const int port = freePort();
    udp_attr_t a = attr(port, true);
    TransportOwner owner(512);
    udp_t* udp = udp_open(&a, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    ASSERT_NE(udp, nullptr);
    ASSERT_EQ(udp->start(udp), 0);
    owner.setRoom(false);
    Peer sender;
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        std::string datagram(9216, static_cast<char>('a' + i));
        datagram[0] = static_cast<char>(i);
        expected += datagram;
        sender.sendTo(port, datagram);
    }
    sender.sendTo(port, "");  // empty: nothing to deliver
    for (int i = 0; i < 10000 && owner.refused() < 3; ++i) {
        poll(nullptr, 0, 1);
    }
    owner.setRoom(true);
    EXPECT_EQ(owner.waitFor(expected.size()), expected);
    for (unsigned region : owner.regions()) {
        EXPECT_LE(region, 512u);
    }
    EXPECT_EQ(udp->close(udp), 0);
}

TEST(Udp, RefusesBadAttributesAndClosesUnstartedHandles) {
    TransportOwner owner;
    udp_attr_t zero = attr(0, true);
    EXPECT_EQ(udp_open(&zero, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    udp_attr_t empty = attr(5000, true);
    empty.ip_addr[0] = '\0';
    EXPECT_EQ(udp_open(&empty, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    EXPECT_EQ(udp_open(nullptr, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner), nullptr);
    udp_attr_t good = attr(freePort(), true);
    udp_t* udp = udp_open(&good, &TransportOwner::allocBuf, &TransportOwner::fillDone, &owner);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->close(udp), 0);  // never started: the reader ends at once
}

}  // namespace
}  // namespace runtime::test
