#define LOG_TAG "kvl_daemon"

#include "TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include <log/log.h>

#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace usb_provision {

namespace {

std::string join(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

int copyContent(int from, int to) {
    std::array<uint8_t, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (const int ret = common::writeAll(to, std::span(buffer.data(), static_cast<size_t>(n))); ret != 0) {
            return ret;
        }
    }
}

// `from` is open on the source, `source` its name for the log, `dest` the full destination path. The source's
// permission bits are kept, as a copy would.
int copyRegular(int from, const std::string& source, const std::string& dest) {
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        const int err = errno;
        ALOGE("cannot read %s: %s\n", source.c_str(), strerror(err));
        return -err;
    }
    if (!S_ISREG(st.st_mode)) {
        ALOGE("%s is not a regular file; not copied\n", source.c_str());
        return -EINVAL;
    }
    std::string temp = dest + ".XXXXXX";
    common::UniqueFd to(::mkostemp(temp.data(), O_CLOEXEC));
    if (!to) {
        const int err = errno;
        ALOGE("cannot create a file beside %s: %s\n", dest.c_str(), strerror(err));
        return -err;
    }
    int ret = copyContent(from, to.get());
    if (ret == 0 && ::fchmod(to.get(), st.st_mode & 07777) != 0) {
        ret = -errno;
    }
    if (ret == 0 && ::rename(temp.c_str(), dest.c_str()) != 0) {
        ret = -errno;
    }
    if (ret != 0) {
        ::unlink(temp.c_str());
        ALOGE("cannot copy %s to %s: %s\n", source.c_str(), dest.c_str(), strerror(-ret));
    }
    return ret;
}

// Opens `name` in the folder `dir` as it is: a link there is not followed (ELOOP), and a fifo or device node
// does not block the open.
common::UniqueFd openEntry(int dir, const char* name) {
    return common::UniqueFd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

int copyTree(int from, const std::string& source, const std::string& dest) {
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        const int err = errno;
        ALOGE("cannot read %s: %s\n", source.c_str(), strerror(err));
        return -err;
    }
    if (S_ISREG(st.st_mode)) {
        return copyRegular(from, source, dest);
    }
    if (!S_ISDIR(st.st_mode)) {
        ALOGE("%s is neither a file nor a folder; not copied\n", source.c_str());
        return 0;
    }
    struct stat existing {};
    if (::mkdir(dest.c_str(), 0755) != 0 &&
        (errno != EEXIST || ::lstat(dest.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))) {
        const int err = errno == EEXIST ? ENOTDIR : errno;
        ALOGE("cannot make folder %s: %s\n", dest.c_str(), strerror(err));
        return -err;
    }
    const int listed = ::dup(from);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        const int err = errno;
        if (listed >= 0) {
            ::close(listed);
        }
        ALOGE("cannot read folder %s: %s\n", source.c_str(), strerror(err));
        return -err;
    }
    int first = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = join(source, name);
        const common::UniqueFd child = openEntry(from, entry->d_name);
        int ret = 0;
        if (!child && errno == ELOOP) {
            ALOGE("%s is a link; not copied\n", path.c_str());
        } else if (!child) {
            ret = -errno;
            ALOGE("cannot read %s: %s\n", path.c_str(), strerror(-ret));
        } else {
            ret = copyTree(child.get(), path, join(dest, name));
        }
        if (first == 0) {
            first = ret;
        }
    }
    ::closedir(dir);
    return first;
}

}  // namespace

common::UniqueFd openBelow(const std::string& root, std::string_view relative) {
    common::UniqueFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (at && !relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            errno = EACCES;
            return {};
        }
        common::UniqueFd next = openEntry(at.get(), part.c_str());
        if (!next) {
            return {};
        }
        struct stat st {};
        if (!relative.empty() && (::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            errno = ENOTDIR;
            return {};
        }
        at = std::move(next);
    }
    return at;
}

std::string_view baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool staysBelow(std::string_view value) {
    const std::string_view name = baseName(value);
    if (name.empty() || name == "." || name == "/") {
        return false;
    }
    while (!value.empty()) {
        const size_t slash = value.find('/');
        if (value.substr(0, slash) == "..") {
            return false;
        }
        value = slash == std::string_view::npos ? std::string_view{} : value.substr(slash + 1);
    }
    return true;
}

namespace {

// Opens the source below `root` (logged when it cannot be) and copies it with `copy` into `destDir`.
int copyBelow(const std::string& root, std::string_view relative, const std::string& destDir,
              int (*copy)(int, const std::string&, const std::string&)) {
    const common::UniqueFd from = openBelow(root, relative);
    if (!from) {
        const int error = errno;
        ALOGE("cannot read %s%.*s: %s\n", root.c_str(), static_cast<int>(relative.size()), relative.data(),
              error == ELOOP ? "a link on the way" : strerror(error));
        return -error;
    }
    return copy(from.get(), join(root, relative), join(destDir, baseName(relative)));
}

}  // namespace

int copyFileInto(const std::string& root, std::string_view relative, const std::string& destDir) {
    return copyBelow(root, relative, destDir, copyRegular);
}

int copyTreeInto(const std::string& root, std::string_view relative, const std::string& destDir) {
    return copyBelow(root, relative, destDir, copyTree);
}

int makeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, pos);
        struct stat st {};
        if (::mkdir(prefix.c_str(), 0755) != 0 &&
            (errno != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            return errno == EEXIST ? -ENOTDIR : -errno;
        }
    }
    return 0;
}

}  // namespace usb_provision
