// The log client's network side: the remote-control socket to the peer unit of the radio link, and the one
// request of the OTA hand-over.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "LmcLog.h"
#include "LogClient.h"

namespace qv_pex_lmc {
namespace {

constexpr size_t kBlock = 8192;
constexpr int kSendTries = 10;
constexpr int kOtaLimitMs = 5000;

sockaddr_in ipv4(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

}  // namespace

bool LogClient::connectStoppably(int fd, const sockaddr_in& peer, int limitMs) {
    // Non-blocking, so that a stop does not wait for an unanswered connect to time out.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    if (const int ready = waitFor(fd, true, limitMs); ready <= 0) {
        if (ready == 0) {
            errno = ECANCELED;
        }
        return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    errno = err;
    return err == 0;
}

int LogClient::startRemote() {
    LMC_LOG("lmc_rmtctl_socket_start enter");
    const bool tcp = mConfig.agent.ipType == 1;
    const int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LMC_LOG("create receive socket error:%d-%s \n", errno, strerror(errno));
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        LMC_LOG("setsockopt for receive socket error:%d-%s \n", errno, strerror(errno));
        ::close(fd);
        return -1;
    }
    const sockaddr_in local = ipv4(mConfig.localAddr.c_str(), mConfig.localPort);
    LMC_LOG("bind for receive socket add:[%s], port=[%d] \n", mConfig.localAddr.c_str(), mConfig.localPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        LMC_LOG("bind for receive socket error:%d-%s \n", errno, strerror(errno));
        ::close(fd);
        return -1;
    }
    if (tcp && mConfig.deviceType == 0 && listen(fd, 5) != 0) {
        LMC_LOG("listen for receive socket error:%d-%s.", errno, strerror(errno));
        ::close(fd);
        return -1;
    }
    LMC_LOG("lmc_create_socket success");
    {
        std::lock_guard lock(mRemoteLock);
        mRemoteSocket = fd;
    }
    mRemoteThread = std::thread([this] { remoteLoop(); });
    LMC_LOG("lmc_rmtctl_socket_start succes, fd_rmtctrl_socket_id=[%d], ", fd);
    return 0;
}

void LogClient::closeRemote() {
    std::lock_guard lock(mRemoteLock);
    for (int* fd : {&mRemoteConn, &mRemoteSocket}) {
        if (*fd >= 0) {
            // shutdown first: it wakes a thread blocked on the descriptor before it goes away.
            ::shutdown(*fd, SHUT_RDWR);
        }
    }
}

void LogClient::relayRemote(std::span<const char> data) {
    // The payload is text; it ends at its first NUL, and it is never cut to fit a buffer.
    const std::string text(data.data(), strnlen(data.data(), data.size()));
    LMC_LOG("lmc_rmtctrl_send_to_usbvcomm data:[%s].\n", text.c_str());
    writePc("\r\n^RMTCTL: " + text + "\r\n\r\nOK\r\n");
}

void LogClient::remoteLoop() {
    LMC_LOG("start to forward data from one device to another device by socket.");
    const bool tcp = mConfig.agent.ipType == 1;
    const sockaddr_in peer = ipv4(mConfig.peerAddr.c_str(), mConfig.peerPort);
    std::vector<char> buffer(kBlock);
    int listenFd;
    {
        std::lock_guard lock(mRemoteLock);
        listenFd = mRemoteSocket;
    }
    while (!mStopping) {
        if (!tcp) {
            if (waitFor(listenFd) <= 0) {
                break;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(listenFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) {
                LMC_LOG("recvfrom error:%d-%s \n", errno, strerror(errno));
                if (!pause(100)) {
                    break;
                }
                continue;
            }
            // Only the peer unit controls this one; the masquerade on kxn40 may change its port.
            if (from.sin_addr.s_addr != peer.sin_addr.s_addr) {
                LMC_LOG("drop %d bytes from a stranger", static_cast<int>(n));
                continue;
            }
            LMC_LOG("receive %d bytes from pc through udp, data=[%.*s]\n", static_cast<int>(n), static_cast<int>(n),
                    buffer.data());
            if (n == 0) {
                LMC_LOG("WARNING !");
                LMC_LOG("receive socket data empty,continue recieve!");
                continue;
            }
            relayRemote({buffer.data(), static_cast<size_t>(n)});
            continue;
        }

        int conn = -1;
        if (mConfig.deviceType == 0) {
            if (waitFor(listenFd) <= 0) {
                break;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            conn = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
            if (conn < 0) {
                LMC_LOG("can't listen client connect request. error:%d-%s \n", errno, strerror(errno));
                if (!pause(100)) {
                    break;
                }
                continue;
            }
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            if (from.sin_addr.s_addr != peer.sin_addr.s_addr) {
                LMC_LOG("refuse connection from %s", ip);
                ::close(conn);
                continue;
            }
            LMC_LOG("socket accepted, socket id=%d \n", conn);
            LMC_LOG("connection from %s,port %d,socket %d\n", ip, ntohs(from.sin_port), conn);
            std::lock_guard lock(mRemoteLock);
            mRemoteConn = conn;
        } else {
            if (listenFd < 0) {
                // The last connection's socket is gone: a new one, bound as the first.
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int on = 1;
                setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                const sockaddr_in local = ipv4(mConfig.localAddr.c_str(), mConfig.localPort);
                if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                    LMC_LOG("bind for receive socket error:%d-%s \n", errno, strerror(errno));
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    if (!pause(1000)) {
                        break;
                    }
                    continue;
                }
                std::lock_guard lock(mRemoteLock);
                mRemoteSocket = listenFd = fd;
            }
            if (!connectStoppably(listenFd, peer)) {
                LMC_LOG("can't connect server request. error:%d-%s \n", errno, strerror(errno));
                // A failed connect leaves the socket unusable for another: pause, then a new one.
                std::lock_guard lock(mRemoteLock);
                ::close(mRemoteSocket);
                mRemoteSocket = listenFd = -1;
                if (!pause(1000)) {
                    break;
                }
                continue;
            }
            LMC_LOG("socket connected, socket id=%d \n", listenFd);
            conn = listenFd;
        }

        while (!mStopping) {
            if (waitFor(conn) <= 0) {
                break;
            }
            const ssize_t n = ::read(conn, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A reset or a close: this connection is over, the next one is awaited.
                if (n < 0) {
                    LMC_LOG("recvfrom error:%d-%s \n", errno, strerror(errno));
                }
                LMC_LOG("WARNING !");
                LMC_LOG("socket closed!");
                break;
            }
            LMC_LOG("receive %ld bytes from pc through tcp\n", static_cast<long>(n));
            LMC_LOG("read from socket =len%d\n", static_cast<int>(n));
            relayRemote({buffer.data(), static_cast<size_t>(n)});
        }
        std::lock_guard lock(mRemoteLock);
        if (mConfig.deviceType == 0) {
            ::close(mRemoteConn);
            mRemoteConn = -1;
        } else {
            ::close(mRemoteSocket);
            mRemoteSocket = listenFd = -1;
        }
    }
    std::lock_guard lock(mRemoteLock);
    for (int* fd : {&mRemoteConn, &mRemoteSocket}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    LMC_LOG("stop to forward data from PC to Modem through socket.");
}

int LogClient::sendRemote(std::span<const char> data) {
    LMC_LOG("lmc_rmtctrl_send_to_socket, len=%d, data=%.*s, \n", static_cast<int>(data.size()),
            static_cast<int>(data.size()), data.data());
    if (data.empty()) {
        return -101;
    }
    const bool tcp = mConfig.agent.ipType == 1;
    const sockaddr_in peer = ipv4(mConfig.peerAddr.c_str(), mConfig.peerPort);
    std::lock_guard lock(mRemoteLock);
    const int fd = tcp && mConfig.deviceType == 0 ? mRemoteConn : mRemoteSocket;
    if (fd < 0) {
        LMC_LOG(tcp && mConfig.deviceType == 0 ? "lmc_rmtctrl_send_to_socket, fd_rmtctrl_socket_tcp_conn_id=%d \n"
                                               : "lmc_rmtctrl_send_to_socket, fd_rmtctrl_socket_id=%d \n",
                fd);
        return -101;
    }
    size_t done = 0;
    for (int tries = 0; tries < kSendTries && done < data.size(); ++tries) {
        const ssize_t n = tcp ? ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::sendto(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL,
                                         reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        LMC_LOG("send_to_socket result:%d.\n", static_cast<int>(n));
        if (n < 0) {
            LMC_LOG("write to socket device failure error:%d-%s. fd:%d.", errno, strerror(errno), fd);
        } else {
            done += static_cast<size_t>(n);
        }
        if (done < data.size() && !pause(100)) {
            break;
        }
    }
    if (done < data.size()) {
        LMC_LOG("write to socket device failure error:%d-%s. fd:%d.", errno, strerror(errno), fd);
        return -1;
    }
    LMC_LOG("send_to_socket return value:%d.\n", static_cast<int>(done));
    return 0;
}

ssize_t LogClient::socketIo(int fd, bool out, int limitMs, const std::function<ssize_t()>& io) {
    for (;;) {
        const ssize_t n = io();
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
        if (errno == EAGAIN) {
            if (const int ready = waitFor(fd, out, limitMs); ready <= 0) {
                if (ready == 0) {
                    errno = ECANCELED;
                }
                return -1;
            }
        }
    }
}

int LogClient::sendOta(std::span<const char> request, int deviceType, std::string& reply) {
    LMC_LOG("lmc_ota_send_to_socket entry\n");
    if (request.empty()) {
        LMC_LOG("lmc_ota_send_to_socket: param error\n");
        return -101;
    }
    if (deviceType != 0 && deviceType != 1) {
        LMC_LOG("lmc_ota_send_to_socket:device type error");
        return -101;
    }
    const sockaddr_in peer = deviceType == 0 ? ipv4("192.168.0.2", 8775) : ipv4("192.168.0.1", 9300);
    const common::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        LMC_LOG("lmc_ota_send_to_socket:create client socket server err %d,%s\n", errno, strerror(errno));
        return -118;
    }
    // Each step may take the peer's 5 s, and ends on a stop: a peer that stays silent must not hold the
    // client's shutdown past the moment that init kills it, before its AT channel is closed.
    std::vector<char> answer(1501, '\0');
    ssize_t got = 0;
    int result = -118;
    if (!connectStoppably(fd.get(), peer, kOtaLimitMs)) {
        if (!mStopping) {
            LMC_LOG("lmc_ota_socket_send:connect server socket server err %d,%s\n", errno, strerror(errno));
        }
    } else if (socketIo(fd.get(), true, kOtaLimitMs, [&] {
                   return ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
               }) != static_cast<ssize_t>(request.size())) {
        if (!mStopping) {
            LMC_LOG("lmc_ota_send_socket:sendto error%d,%s\n", errno, strerror(errno));
        }
    } else if ((got = socketIo(fd.get(), false, kOtaLimitMs,
                               [&] { return ::recv(fd.get(), answer.data(), 1500, 0); })) <= 0) {
        // No answer is no acceptance: the caller must not go on as if the peer had agreed.
        if (!mStopping) {
            LMC_LOG("lmc_ota_send_socket recvfrom error%d,%s\n", errno, strerror(errno));
        }
    } else {
        result = 0;
        const std::string text(answer.data(), strnlen(answer.data(), static_cast<size_t>(got)));
        if (text == "OtaOk") {
            LMC_LOG("client accept server ota reply %s\n", text.c_str());
        } else {
            reply = text;
            LMC_LOG("damr receive %s\n", text.c_str());
        }
    }
    if (result != 0 && mStopping) {
        LMC_LOG("lmc_ota_send_to_socket stopped");
    }
    return result;
}

}  // namespace qv_pex_lmc
