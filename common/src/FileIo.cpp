#include "common/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/UniqueFd.h"

namespace common {

int writeAll(int fd, std::span<const uint8_t> data, const std::atomic<bool>* stop) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                if (stop != nullptr && stop->load()) {
                    return -ECANCELED;
                }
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

namespace {

/// Reads `fd` to its end into `out`, at most `limit` bytes: -EFBIG (and `out` empty) when there are more.
int readToEnd(int fd, std::string& out, size_t limit) {
    out.clear();
    char buf[4096];
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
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
    out.clear();
    return -EFBIG;
}

}  // namespace

int readFile(const std::string& path, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -errno;
    }
    return readToEnd(fd.get(), out, out.max_size());
}

int openRegularFile(const std::string& path, UniqueFd& fd, struct stat& info) {
    // O_NONBLOCK only keeps the open of a FIFO from waiting for a writer; a regular file's reads ignore it.
    UniqueFd opened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened) {
        return -errno;
    }
    if (::fstat(opened.get(), &info) != 0) {
        return -errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return -EINVAL;
    }
    fd = std::move(opened);
    return 0;
}

int readRegularFile(const std::string& path, std::string& out, size_t limit) {
    UniqueFd fd;
    struct stat info {};
    if (const int ret = openRegularFile(path, fd, info); ret != 0) {
        return ret;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        return -EFBIG;
    }
    // The size may change while the file is read (a stick still being written): the limit holds all the same.
    return readToEnd(fd.get(), out, limit);
}

std::string regularFileRefusal(int ret) {
    switch (ret) {
        case -ELOOP:
            return "is a link";
        case -EINVAL:
            return "is not a regular file";
        case -EFBIG:
            return "is too large";
        default:
            return std::string("cannot be read: ") + strerror(-ret);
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
