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

// `dest` is the full destination path. The source's permission bits are kept, as a copy would.
int copyRegular(const std::string& source, const std::string& dest) {
    common::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!from || ::fstat(from.get(), &st) != 0) {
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
    int ret = copyContent(from.get(), to.get());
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

int copyTree(const std::string& source, const std::string& dest) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        const int err = errno;
        ALOGE("cannot read %s: %s\n", source.c_str(), strerror(err));
        return -err;
    }
    if (S_ISREG(st.st_mode)) {
        return copyRegular(source, dest);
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
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr) {
        const int err = errno;
        ALOGE("cannot read folder %s: %s\n", source.c_str(), strerror(err));
        return -err;
    }
    int first = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const int ret = copyTree(join(source, name), join(dest, name));
        if (first == 0) {
            first = ret;
        }
    }
    ::closedir(dir);
    return first;
}

}  // namespace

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

int copyFileInto(const std::string& source, const std::string& destDir) {
    return copyRegular(source, join(destDir, baseName(source)));
}

int copyTreeInto(const std::string& source, const std::string& destDir) {
    return copyTree(source, join(destDir, baseName(source)));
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
