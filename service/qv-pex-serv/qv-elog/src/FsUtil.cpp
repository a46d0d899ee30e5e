#include "FsUtil.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

#include "RecorderLog.h"

namespace qv_elog {

namespace {

constexpr int kMkdirTries = 30;
constexpr int kMkdirPauseS = 10;

int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

int get_filesystem_info(const std::string& path, FsInfo* info) {
    if (path.empty() || info == nullptr) {
        REC_LOG("get_filesystem_info para: %d, %d, %d.\n", 0, path.empty(), info == nullptr);
        return -101;
    }
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) {
        const int err = errno;
        REC_LOG("get_filesystem_info(%s) error:%d-%s \n", path.c_str(), err, strerror(err));
        errno = err;
        return -118;
    }
    const auto bsize = static_cast<uint64_t>(fs.f_bsize);
    info->total_kb = static_cast<uint64_t>(fs.f_blocks) * bsize / 1024;
    info->avail_kb = static_cast<uint64_t>(fs.f_bavail) * bsize / 1024;
    info->used_kb = info->total_kb - info->avail_kb;
    // Only a file system of no size is no file system; a full one is there, with nothing left.
    if (info->total_kb == 0) {
        REC_LOG("file system \"%s\" has not been mounted", path.c_str());
        return -104;
    }
    return 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool makeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            REC_LOG("create folder(%s) error:%d-%s \n", part.c_str(), errno, strerror(errno));
            return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int mkdirRecursiveEx(const std::string& path) {
    if (path.empty()) {
        REC_LOG("mkdirRecursiveEx invalide parameter.");
        REC_LOG("create folder(%s), return:%d.", path.c_str(), -101);
        return -101;
    }
    if (access(path.c_str(), F_OK) == 0) {
        REC_LOG("access success for path(%s)", path.c_str());
        return 0;
    }
    REC_LOG("begin to make dir \"%s\"", path.c_str());
    for (long i = 1; i <= kMkdirTries; ++i) {
        REC_LOG("(%ld/%ld)try to make dir \"%s\"", i, static_cast<long>(kMkdirTries), path.c_str());
        if (makeFolders(path)) {
            REC_LOG("make dir \"%s\" successfully", path.c_str());
            REC_LOG("create folder(%s), return:%d.", path.c_str(), 0);
            return 0;
        }
        REC_LOG("make dir \"%s\" fail: %d - %s", path.c_str(), errno, strerror(errno));
        if (i < kMkdirTries) {
            sleep(kMkdirPauseS);
        }
    }
    REC_LOG("make dir \"%s\" fail: %d - %s, tried-times:%d.", path.c_str(), errno, strerror(errno), kMkdirTries);
    REC_LOG("create folder(%s), return:%d.", path.c_str(), -118);
    return -118;
}

bool removeTree(const std::string& path) {
    if (!exists(path)) {
        return true;
    }
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return !exists(path);
}

void shiftCopies(const std::string& path, const char* separator, uint64_t n) {
    if (n == 0) {
        return;
    }
    const auto copy = [&](uint64_t k) { return k == 0 ? path : path + separator + std::to_string(k); };
    // The copies that exist are found in one listing of the folder: a large N costs no probe per number.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + separator;
    std::vector<uint64_t> held;
    if (exists(path)) {
        held.push_back(0);
    }
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) {
                continue;
            }
            const std::string_view digits = name.substr(stem.size());
            uint64_t k = 0;
            const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
            // Only the names this function makes: decimal, without leading zeros.
            if (err == std::errc() && end == digits.data() + digits.size() && digits[0] != '0' && k < n) {
                held.push_back(k);
            }
        }
        closedir(dir);
    } else {
        REC_LOG("opendir(%s) error:%d-%s", folder.c_str(), errno, strerror(errno));
    }
    removeTree(copy(n));
    // Highest first, so that each copy moves onto a number just freed.
    std::sort(held.begin(), held.end(), std::greater<>());
    for (const uint64_t k : held) {
        if (rename(copy(k).c_str(), copy(k + 1).c_str()) != 0) {
            REC_LOG("rename %s to %s faild errno[%d] strerror[%s]", copy(k).c_str(), copy(k + 1).c_str(), errno,
                    strerror(errno));
        }
    }
}

}  // namespace qv_elog
