#include "HeadRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/UniqueFd.h"

namespace powerup {

std::optional<std::string> readHead(const char* path, size_t limit) {
    common::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd.get(), text.data() + done, limit - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == 0) {
        return std::nullopt;
    }
    text.resize(done);
    return text;
}

}  // namespace powerup
