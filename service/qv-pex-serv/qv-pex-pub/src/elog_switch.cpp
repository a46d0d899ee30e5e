#include "qv_pex_pub/elog_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/UniqueFd.h"

int pub_read_elog_switch(const char* path) {
    common::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -1;
    }
    char bytes[4] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd.get(), bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // The line form: a digit and a line feed (a 4-byte integer never starts with an ASCII digit and '\n').
    if (got >= 2 && (bytes[0] == '0' || bytes[0] == '1') && bytes[1] == '\n') {
        return bytes[0] - '0';
    }
    if (got < sizeof bytes) {
        return -1;
    }
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
