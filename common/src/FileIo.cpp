#include "common/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/UniqueFd.h"

namespace common {

int writeAll(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int writeAll(int fd, std::string_view text) {
    return writeAll(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int replaceFile(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
    const std::string temp = path + ".new";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) {
        return -errno;
    }
    int ret = writeAll(fd.get(), data);
    if (ret == 0 && ::fchmod(fd.get(), mode) != 0) {
        ret = -errno;
    }
    if (ret == 0 && ::fsync(fd.get()) != 0) {
        ret = -errno;
    }
    if (ret == 0 && ::close(fd.release()) != 0) {
        ret = -errno;
    }
    if (ret == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        ret = -errno;
    }
    if (ret != 0) {
        ::unlink(temp.c_str());
    }
    return ret;
}

int replaceFile(const std::string& path, std::string_view text, mode_t mode) {
    return replaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

int readFile(const std::string& path, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -errno;
    }
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (n == 0) {
            return 0;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

int writeSysfs(const std::string& path, std::string_view value) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) {
        return -errno;
    }
    return writeAll(fd.get(), value);
}

}  // namespace common
