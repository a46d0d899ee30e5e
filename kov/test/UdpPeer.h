#pragma once
// A peer of the daemon on a loop-back UDP link, driven from the test: it sends to the daemon's port and receives
// what the daemon sends back (a server link answers its last sender).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <mavlink.h>

namespace kov::test {

class Peer {
public:
    explicit Peer(int daemonPort) : mFd(socket(AF_INET, SOCK_DGRAM, 0)) {
        mDaemon.sin_family = AF_INET;
        mDaemon.sin_port = htons(static_cast<uint16_t>(daemonPort));
        mDaemon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Peer() { close(mFd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(const std::string& bytes) {
        sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&mDaemon), sizeof(mDaemon));
    }
    /// The next datagram within the time-out (10 s), or nothing.
    std::string receive(int timeoutMs = 10000) {
        pollfd entry{mFd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) != 1) {
            return {};
        }
        std::vector<char> buffer(64 * 1024);  // a link sends a whole region of its buffer at once
        ssize_t n = recv(mFd, buffer.data(), buffer.size(), 0);
        return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
    }

private:
    int mFd;
    sockaddr_in mDaemon{};
};

/// Two untargeted frames of the flight controller (1, 1), which the master passes on to the slave: 48 bytes, since
/// a link holds back less than 32.
inline std::string flightControllerProbe() {
    std::string bytes;
    for (uint64_t i = 0; i < 2; ++i) {
        mavlink_message_t msg;
        mavlink_msg_system_time_pack(1, 1, &msg, 4242000000ull + i, 0);
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        bytes.append(reinterpret_cast<char*>(frame), mavlink_msg_to_send_buffer(frame, &msg));
    }
    return bytes;
}

/// A server link answers its last sender, so `slave` says hello until the master's link has learnt it: until a
/// probe that `flightControl` sends, and the master routes to the slave, arrives. Whether it did; what followed
/// the probe is drained.
inline bool introduceSlave(Peer& slave, Peer& flightControl) {
    const std::string probe = flightControllerProbe();
    bool known = false;
    for (int i = 0; i < 100 && !known; ++i) {
        slave.send(std::string(1, '\0'));
        flightControl.send(probe);
        known = slave.receive(100) == probe;
    }
    while (known && !slave.receive(100).empty()) {
    }
    return known;
}

}  // namespace kov::test
