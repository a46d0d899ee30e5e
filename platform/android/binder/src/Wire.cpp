/*
 * Moves whole messages over a stream socket and turns socket results into status codes.
 * readMessage pulls the fixed header, checks it, then pulls as many bytes as it announces, both
 * through readFully; writeMessage gathers header and data into one sendmsg call. No function here
 * takes a lock.
 */
#include "Wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace android {

namespace {

/// 1 when `len` bytes were read, 0 at the end of the stream, -1 on an error or when the bytes stop
/// coming for `patienceMs` (negative: wait without limit).
int readFully(int fd, void* out, size_t len, int patienceMs) {
    auto* p = static_cast<uint8_t*>(out);
    while (len > 0) {
        // With a patience, recv takes only what has arrived and poll below does the waiting, so
        // the limit applies to each pause and not to the whole read.
        const ssize_t n = recv(fd, p, len, patienceMs < 0 ? MSG_WAITALL : MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && patienceMs >= 0) {
            pollfd more{fd, POLLIN, 0};
            const int ready = poll(&more, 1, patienceMs);
            if (ready > 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            // A poll that times out does not set errno, yet readMessage decides by errno:
            // ETIMEDOUT in the header becomes FAILED_TRANSACTION.
            errno = ETIMEDOUT;
            return -1;
        }
        if (n <= 0) {
            return n == 0 ? 0 : -1;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

}  // namespace

status_t readMessage(int fd, WireHeader& header, std::vector<uint8_t>& body, int patienceMs) {
    const int got = readFully(fd, &header, sizeof(header), patienceMs);
    if (got <= 0) {
        return got == 0 || errno == ECONNRESET || errno == EPIPE ? DEAD_OBJECT : FAILED_TRANSACTION;
    }
    // The size is checked before the resize below, so a header can make the body grow to at most 1
    // << 20 bytes.
    if (header.magic != kWireMagic || (header.type != kWireTransaction && header.type != kWireReply) ||
        header.size > kMaxParcelBytes) {
        return FAILED_TRANSACTION;
    }
    body.resize(header.size);
    if (header.size > 0 && readFully(fd, body.data(), header.size, patienceMs) <= 0) {
        return DEAD_OBJECT;
    }
    return NO_ERROR;
}

status_t writeMessage(int fd, const WireHeader& header, const uint8_t* data, size_t size) {
    iovec parts[2] = {{const_cast<WireHeader*>(&header), sizeof(header)}, {const_cast<uint8_t*>(data), size}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = size > 0 ? 2 : 1;
    size_t left = sizeof(header) + size;
    while (left > 0) {
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return DEAD_OBJECT;
        }
        left -= static_cast<size_t>(n);
        // Skip what was sent, for the rare partial write of a large parcel.
        auto sent = static_cast<size_t>(n);
        // With a 32-byte header, 100 bytes of data and 50 sent, the header is dropped and the data
        // part advances by 18, leaving 82.
        while (sent > 0 && msg.msg_iovlen > 0) {
            if (sent >= msg.msg_iov->iov_len) {
                sent -= msg.msg_iov->iov_len;
                ++msg.msg_iov;
                --msg.msg_iovlen;
            } else {
                msg.msg_iov->iov_base = static_cast<uint8_t*>(msg.msg_iov->iov_base) + sent;
                msg.msg_iov->iov_len -= sent;
                sent = 0;
            }
        }
    }
    return NO_ERROR;
}

}  // namespace android
