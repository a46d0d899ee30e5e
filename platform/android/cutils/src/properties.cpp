// Property functions: each call is one short connection to init's property socket, so they are safe from any
// thread and from a child after fork, and hold no state.

#include <cutils/properties.h>

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cutils/PropertyProtocol.h>

namespace {

// An init that answers nothing for this long is taken as gone; a caller must not hang for ever.
constexpr int kAnswerTimeoutMs = 5000;

// Owns one socket to init for the length of a single call: the constructor connects, the
// destructor closes. property_get, property_set and property_list each make one on the stack,
// check open(), send one Request and then receive, once for Get and Set, repeatedly for List. When
// connecting fails, errno tells why.
class Connection {
public:
    Connection() {
        mFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (mFd < 0) {
            return;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ::strncpy(addr.sun_path, property::kSocketPath, sizeof(addr.sun_path) - 1);
        if (::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            // A missing socket file means that no init is serving, which callers know as
            // ECONNREFUSED. The value is saved because close may change errno.
            const int error = errno == ENOENT ? ECONNREFUSED : errno;
            ::close(mFd);
            mFd = -1;
            errno = error;
        }
    }
    // A copy would close the same descriptor a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }

    bool open() const { return mFd >= 0; }

    bool send(const property::Request& request) const {
        // MSG_NOSIGNAL makes a vanished init show up as EPIPE instead of a SIGPIPE that could end
        // the calling program.
        return ::send(mFd, &request, sizeof(request), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request));
    }

    /// One datagram of the answer; its length, 0 at the end, or -1.
    ssize_t receive(void* buffer, size_t size) const {
        pollfd pfd{mFd, POLLIN, 0};
        int ready;
        do {
            // The limit holds for each datagram, so a long list may take more than five seconds in
            // all.
            ready = ::poll(&pfd, 1, kAnswerTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            // poll reports a timeout as 0 and leaves errno alone, so it is set here for the
            // caller.
            errno = ETIMEDOUT;
            return -1;
        }
        if (ready < 0) {
            return -1;
        }
        ssize_t n;
        do {
            n = ::recv(mFd, buffer, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

private:
    int mFd = -1;
};

property::Request makeRequest(property::Op op, const char* name, const char* value) {
    // Zeroing the whole request keeps both strings terminated, since strncpy copies at most size -
    // 1 bytes, and sends no leftover stack bytes to init.
    property::Request request{};
    request.op = op;
    if (name != nullptr) {
        ::strncpy(request.name, name, sizeof(request.name) - 1);
    }
    if (value != nullptr) {
        ::strncpy(request.value, value, sizeof(request.value) - 1);
    }
    return request;
}

// `out` must hold PROPERTY_VALUE_MAX bytes. Longer text is cut, so a default of 100 characters
// yields 91 and returns 91.
int copyOut(char* out, const char* text) {
    const size_t length = ::strnlen(text, property::kValueMax);
    ::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

int errnoOf(property::Status status) {
    switch (status) {
        case property::Status::Ok:
            return 0;
        case property::Status::BadName:
        case property::Status::ValueTooLong:
        case property::Status::BadRequest:
            return EINVAL;
        case property::Status::ReadOnly:
            return EROFS;
        // Shares EIO with any status number this switch doesn't know.
        case property::Status::Failed:
            break;
    }
    return EIO;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
    const char* fallback = default_value != nullptr ? default_value : "";
    // A bad name gets the default without a connection being made.
    if (key == nullptr || !property::validName(key)) {
        return copyOut(value, fallback);
    }
    Connection connection;
    property::Reply reply{};
    // The order matters: the reply's fields are looked at only once a full-sized reply has
    // arrived. Every failure ends in the default, so a caller can't tell an absent init from an
    // unset property.
    if (!connection.open() || !connection.send(makeRequest(property::Op::Get, key, nullptr)) ||
        connection.receive(&reply, sizeof(reply)) != static_cast<ssize_t>(sizeof(reply)) ||
        reply.status != property::Status::Ok || reply.set == 0 || reply.value[0] == '\0') {
        return copyOut(value, fallback);
    }
    reply.value[property::kValueMax] = '\0';
    return copyOut(value, reply.value);
}

extern "C" int property_set(const char* key, const char* value) {
    if (value == nullptr) {
        value = "";
    }
    if (key == nullptr || !property::validName(key)) {
        errno = EINVAL;
        return -1;
    }
    // Checked before makeRequest, which would otherwise silently cut a 92-character value to 91.
    if (!property::validValue(value)) {
        errno = EINVAL;
        return -1;
    }
    Connection connection;
    if (!connection.open()) {
        return -1;
    }
    property::Reply reply{};
    if (!connection.send(makeRequest(property::Op::Set, key, value))) {
        return -1;
    }
    if (connection.receive(&reply, sizeof(reply)) != static_cast<ssize_t>(sizeof(reply))) {
        if (errno == 0) {
            errno = EIO;
        }
        return -1;
    }
    if (reply.status != property::Status::Ok) {
        errno = errnoOf(reply.status);
        return -1;
    }
    return 0;
}

extern "C" int property_list(void (*fn)(const char* key, const char* value, void* cookie), void* cookie) {
    Connection connection;
    if (!connection.open() || !connection.send(makeRequest(property::Op::List, nullptr, nullptr))) {
        return -1;
    }
    // One datagram per property, "name\0value", then one with an empty name. A bare end of the connection
    // means that init went away in the middle.
    char entry[PROPERTY_KEY_MAX + PROPERTY_VALUE_MAX];
    for (;;) {
        // The byte held back is for the terminator added below. The longest entry still fits: 31
        // for the name, 1 for the zero and 91 for the value make 123.
        const ssize_t n = connection.receive(entry, sizeof(entry) - 1);
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return -1;
        }
        entry[n] = '\0';
        const size_t nameLength = ::strnlen(entry, static_cast<size_t>(n));
        if (nameLength == 0) {
            return 0;
        }
        // Without a zero inside the datagram there is no value to point at: "abc" has n = 3 and
        // nameLength = 3. With "abc\0" n is 4, and the value is the empty string at the added
        // terminator.
        if (nameLength >= static_cast<size_t>(n)) {
            errno = EIO;
            return -1;
        }
        // Both pointers lead into `entry`, which the next datagram overwrites, so fn must copy
        // what it wants to keep. Entries already passed on stay reported even if a later receive
        // fails.
        fn(entry, entry + nameLength + 1, cookie);
    }
}
