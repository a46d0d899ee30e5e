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

}  // namespace kov::test
