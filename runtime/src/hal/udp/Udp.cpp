#include "runtime/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "hal/common/ReaderLoop.h"
#include "runtime/Log.h"
#include "runtime/Options.h"

namespace {

constexpr int kSocketBufferSize = 8388608;
// A datagram is taken whole, whatever its size, and handed on in the regions the owner can lend.
constexpr unsigned kReceiveSize = 65536;

struct priv_data_t {
    char ip_addr[16] = {};
    int ip_port = 0;
    bool is_server = false;
    bool is_ready_to_send = false;
    int socket = -1;
    sockaddr_in remoteaddr{};
    runtime::ReaderLoop reader;
    std::mutex mutex;
    alloc_buf_fp alloc_buf = nullptr;
    fill_done_fp fill_done = nullptr;
    std::atomic<datagram_done_fp> datagram_done{nullptr};
    void* p_callback_ctx = nullptr;
    std::unique_ptr<char[]> datagram = std::make_unique<char[]>(kReceiveSize);
    runtime::ErrorThrottle receive_errors;
};

priv_data_t* privOf(udp_t* handle) {
    return handle == nullptr ? nullptr : static_cast<priv_data_t*>(handle->priv_data);
}

void setBufferSize(int fd, int forced, int plain, const char* failure) {
    // Forcing passes the system maximum but needs privilege; the plain option is capped at that maximum.
    if (setsockopt(fd, SOL_SOCKET, forced, &kSocketBufferSize, sizeof(kSocketBufferSize)) == 0 ||
        setsockopt(fd, SOL_SOCKET, plain, &kSocketBufferSize, sizeof(kSocketBufferSize)) == 0) {
        return;
    }
    LOGE("%s", failure);
}

/// Receives one datagram; its length, or 0 when none was accepted.
unsigned receiveDatagram(priv_data_t* priv) {
    sockaddr_in source{};
    socklen_t sourceLen = sizeof(source);
    const ssize_t count = recvfrom(priv->socket, priv->datagram.get(), kReceiveSize, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&source), &sourceLen);
    if (count < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            if (priv->receive_errors.shouldLog(errno)) {
                LOGW("Failed to call recvfrom! err:%s", strerror(errno));
            }
            priv->reader.pause(runtime::READER_ERROR_BACKOFF_MS);
        }
        return 0;
    }
    priv->receive_errors.reset();
    LOGV("sockaddr.sin_addr.s_addr=0x%x", source.sin_addr.s_addr);
    LOGV("sockaddr.sin_port=0x%x", source.sin_port);
    if (priv->is_server) {
        std::lock_guard lock(priv->mutex);
        if (source.sin_addr.s_addr != priv->remoteaddr.sin_addr.s_addr ||
            source.sin_port != priv->remoteaddr.sin_port) {
            priv->remoteaddr.sin_addr = source.sin_addr;
            priv->remoteaddr.sin_port = source.sin_port;
        }
        priv->is_ready_to_send = true;
    } else if (source.sin_addr.s_addr != priv->remoteaddr.sin_addr.s_addr ||
               source.sin_port != priv->remoteaddr.sin_port) {
        LOGV("Unexpected remote address");
        return 0;
    }
    LOGV("Received %d bytes data.", static_cast<int>(count));
    return static_cast<unsigned>(count);
}

/// Hands `size` received bytes to the owner region by region, waiting while it has no room; then tells the owner
/// that the datagram ended, when it asked to know.
void deliver(priv_data_t* priv, unsigned size) {
    unsigned done = 0;
    while (done < size) {
        char* buf = nullptr;
        unsigned len = size - done;
        if (priv->alloc_buf(&buf, &len, priv->p_callback_ctx) != 0 || buf == nullptr || len == 0) {
            if (!priv->reader.pause(runtime::READER_NO_ROOM_RETRY_MS)) {
                return;
            }
            continue;
        }
        len = len < size - done ? len : size - done;
        memcpy(buf, priv->datagram.get() + done, len);
        LOGD("Received data (%u):%p", len, static_cast<void*>(buf));
        if (const int ret = priv->fill_done(buf, len, priv->p_callback_ctx); ret != 0) {
            LOGW("Failed to call fill_done! ret:0x%x", static_cast<unsigned>(ret));
        }
        done += len;
    }
    if (const datagram_done_fp datagramDone = priv->datagram_done.load()) {
        datagramDone(priv->p_callback_ctx);
    }
}

void readerPass(void* transport) {
    auto* priv = static_cast<priv_data_t*>(transport);
    // Receive first and poll only when nothing is waiting: under load the next datagram is there already, and a
    // poll before each would double the system calls of the link.
    do {
        if (const unsigned size = receiveDatagram(priv); size > 0) {
            deliver(priv, size);
            return;
        }
    } while (priv->reader.waitReadable());
}

int udp_start(udp_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    std::lock_guard lock(priv->mutex);
    LOGV("enter");
    if (priv->reader.start()) {
        LOGV("trace");
    }
    LOGV("leave");
    return 0;
}

int udp_stop(udp_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    std::lock_guard lock(priv->mutex);
    priv->reader.stop();
    return 0;
}

int udp_write(udp_t* handle, const char* bytes, unsigned size) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    if (bytes == nullptr || size == 0) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    sockaddr_in peer{};
    {
        std::lock_guard lock(priv->mutex);
        if (!priv->is_ready_to_send) {
            return 0;  // a server that has heard nobody yet has nobody to answer
        }
        peer = priv->remoteaddr;
    }
    if (log_is_enabled(LOG_LEVEL_DBG)) {
        char peerText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
        LOGD("Send data [%u]:%p on port:%d(%d) of ip:%s(%s)", size, static_cast<const void*>(bytes),
             ntohs(peer.sin_port), priv->ip_port, peerText, priv->ip_addr);
    }
    while (true) {
        const ssize_t sent =
            sendto(priv->socket, bytes, size, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
        if (sent >= 0) {
            LOGV("Sent %d bytes data.", static_cast<int>(sent));
            return 0;
        }
        if (errno != EINTR) {
            LOGW("Failed to call sendto! err:%s", strerror(errno));
            return -1;
        }
    }
}

int udp_close(udp_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    priv->reader.close();
    ::close(priv->socket);
    delete priv;
    delete handle;
    return 0;
}

}  // namespace

int udp_set_datagram_done(udp_t* handle, datagram_done_fp done) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    priv->datagram_done = done;
    return 0;
}

udp_t* udp_open(udp_attr_t* p_attr, alloc_buf_fp alloc_buf, fill_done_fp fill_done, void* p_ctx) {
    if (p_attr == nullptr || p_attr->ip_addr[0] == '\0' || p_attr->ip_port <= 0 || p_attr->ip_port > 65535 ||
        alloc_buf == nullptr || fill_done == nullptr) {
        LOGW("Invalid input parameters!");
        return nullptr;
    }
    auto* priv = new priv_data_t;
    memcpy(priv->ip_addr, p_attr->ip_addr, sizeof(priv->ip_addr) - 1);
    priv->ip_port = p_attr->ip_port;
    priv->is_server = p_attr->is_server;
    priv->alloc_buf = alloc_buf;
    priv->fill_done = fill_done;
    priv->p_callback_ctx = p_ctx;
    priv->remoteaddr.sin_family = AF_INET;
    priv->remoteaddr.sin_port = htons(static_cast<uint16_t>(priv->ip_port));
    if (inet_pton(AF_INET, priv->ip_addr, &priv->remoteaddr.sin_addr) != 1) {
        LOGW("Invalid input parameters!");
        delete priv;
        return nullptr;
    }
    priv->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (priv->socket < 0) {
        LOGW("Failed to create a socket!");
        delete priv;
        return nullptr;
    }
    LOGI("Created a socket, ip address:port of opposite end:%s:%d", priv->ip_addr, priv->ip_port);
    setBufferSize(priv->socket, SO_SNDBUFFORCE, SO_SNDBUF, "Failed to set send buffer size");
    setBufferSize(priv->socket, SO_RCVBUFFORCE, SO_RCVBUF, "Failed to set recv buffer size");
    if (priv->is_server) {
        if (bind(priv->socket, reinterpret_cast<const sockaddr*>(&priv->remoteaddr), sizeof(priv->remoteaddr)) != 0) {
            LOGW("Failed to bind the socket! ret:0x%x", static_cast<unsigned>(errno));
            ::close(priv->socket);
            delete priv;
            return nullptr;
        }
    } else {
        priv->is_ready_to_send = true;
    }
    if (!priv->reader.open(priv->socket, &readerPass, priv)) {
        ::close(priv->socket);
        delete priv;
        return nullptr;
    }
    auto* handle = new udp_t{&udp_start, &udp_stop, &udp_write, &udp_close, priv};
    RT_LOG(runtime::options().udpOpenDoneLevel, "open udp done!!");
    return handle;
}
