/*
 * Carries requests and answers between the mixer and PCM code and a card's Unix stream socket. A
 * caller opens the connection once, and the purpose line is itself sent as the first request. Each
 * later request sends one line, optionally followed by raw bytes, then takes the next answer line.
 * Answers carry no request number and match by order alone, so everything belonging to one answer
 * must be read before the next request goes out. Received bytes beyond the current line wait in a
 * shared buffer.
 */
#include "CardConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sound_card_protocol.h"

namespace tinyalsa {

namespace {

/// Sends all of it; a card that went away is an error here, not a SIGPIPE that ends the program.
int sendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -errno;
        }
        // send may accept only part of the data, so the rest goes out in the next round.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int CardConnection::open(unsigned int card, const std::string& purpose) {
    if (card != 0) {
        return -ENODEV;
    }
    mFd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sound_card::kCard0Socket);
    if (!mFd || connect(mFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before the reset, because closing a descriptor may change errno.
        const int err = errno;
        mFd.reset();
        // No card behind the socket is no card at all.
        return err == ENOENT || err == ECONNREFUSED ? -ENODEV : -err;
    }
    // The purpose arrives already tab-separated; it is split here only because request joins its
    // words again. The card's answer to this line decides whether the open succeeds.
    const auto answer = request(sound_card::splitFields(purpose));
    return answer ? 0 : -mError;
}

std::optional<std::string> CardConnection::readLine() {
    while (true) {
        const size_t end = mBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = mBuffer.substr(0, end);
            // Only the line and its line feed leave the buffer. If one recv brings "ok\t4\nABCD",
            // the line is "ok\t4" and ABCD stays for readBytes.
            mBuffer.erase(0, end + 1);
            return line;
        }
        char buf[4096];
        const ssize_t n = recv(mFd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A closed peer gives 0 without setting errno, so that case gets an error number of
            // its own.
            mError = n == 0 ? EPIPE : errno;
            return std::nullopt;
        }
        mBuffer.append(buf, static_cast<size_t>(n));
    }
}

std::optional<std::vector<std::string>> CardConnection::readAnswer() {
    const auto line = readLine();
    if (!line) {
        return std::nullopt;
    }
    auto words = sound_card::splitFields(*line);
    // Indexing is valid even for an empty line, since splitFields returns at least one word. A
    // bare "ok" succeeds with an empty list, so callers check the size before they use a word.
    if (words[0] != "ok") {
        mError = words.size() > 1 ? atoi(words[1].c_str()) : EIO;
        // The stored error must be positive, because callers negate it and 0 would read as
        // success. "error\t22" gives 22, while "error\tabc" parses as 0 and becomes EIO.
        if (mError <= 0) {
            mError = EIO;
        }
        return std::nullopt;
    }
    words.erase(words.begin());
    return words;
}

std::optional<std::vector<std::string>> CardConnection::request(const std::vector<std::string>& words, const void* data,
                                                                size_t size) {
    if (!mFd) {
        mError = ENODEV;
        return std::nullopt;
    }
    const std::string line = sound_card::joinFields(words);
    if (const int r = sendAll(mFd.get(), line.data(), line.size()); r != 0) {
        mError = -r;
        return std::nullopt;
    }
    if (size > 0) {
        if (const int r = sendAll(mFd.get(), data, size); r != 0) {
            mError = -r;
            return std::nullopt;
        }
    }
    return readAnswer();
}

bool CardConnection::readBytes(void* out, size_t size) {
    auto* p = static_cast<char*>(out);
    // Bytes that came in along with the answer line are taken first; only the remainder is read
    // from the socket.
    const size_t buffered = std::min(size, mBuffer.size());
    memcpy(p, mBuffer.data(), buffered);
    mBuffer.erase(0, buffered);
    size_t got = buffered;
    while (got < size) {
        const ssize_t n = recv(mFd.get(), p + got, size - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            mError = n == 0 ? EPIPE : errno;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tinyalsa
