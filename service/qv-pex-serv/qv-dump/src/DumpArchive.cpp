#include "DumpArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "CollectorLog.h"
#include "common/Program.h"
#include "common/UniqueFd.h"

namespace qv_dump {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAction = "android.intent.action.MEM_DUMP_NOTIFY_STATUS";
constexpr const char* kArchivePrefix = "log-modem";
// An archive being made: no ".tgz" in it, so that no count of archives takes it for one.
constexpr const char* kPartSuffix = ".part";
constexpr int kKeptArchives = 19;
constexpr size_t kGzPiece = 8192;
constexpr int kPiecesPerPause = 25;
constexpr size_t kTypeMax = 9;
constexpr size_t kModuleMax = 79;

/// A folder itself, not a link to one: the run makes and gives away only folders of its own.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// Gives `path` and everything below it the radio group; failures are logged and passed over.
void chownGroupTree(const std::string& path) {
    if (::lchown(path.c_str(), static_cast<uid_t>(-1), kRadioGroup) != 0) {
        CLOGE("chown %s error:%d-%s", path.c_str(), errno, strerror(errno));
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (::lchown(it->path().c_str(), static_cast<uid_t>(-1), kRadioGroup) != 0) {
            CLOGE("chown %s error:%d-%s", it->path().c_str(), errno, strerror(errno));
        }
    }
}

void removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        CLOGE("remove %s error:%d-%s", path.c_str(), ec.value(), ec.message().c_str());
    }
}

bool makeFolder(const std::string& path) {
    if (!isDirectory(path) && ::mkdir(path.c_str(), 0777) != 0) {
        CLOGE("make dir(%s) error:%d-%s \n", path.c_str(), errno, strerror(errno));
    }
    if (!isDirectory(path)) {
        CLOGE("can not access folder after create it(create folder faliure): \"%s\"", path.c_str());
        return false;
    }
    chownGroupTree(path);
    ::chmod(path.c_str(), 0755);
    return true;
}

/// Text of `text` from `from` up to the next `delimiter`, at most `max` characters; empty without one.
std::string field(std::string_view text, size_t from, char delimiter, size_t max) {
    if (from > text.size()) {
        return {};
    }
    const size_t end = text.find(delimiter, from);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(from, std::min(end - from, max)));
}

/// Position after the `n`-th `c` at or after `from`, or npos.
size_t after(std::string_view text, char c, size_t from, int n) {
    size_t at = from;
    for (int i = 0; i < n; ++i) {
        at = text.find(c, at);
        if (at == std::string_view::npos) {
            return at;
        }
        ++at;
    }
    return at;
}

/// Compresses the file `source` into the new file `target`, which is written through `fd` (closed here).
bool gzipInto(const std::string& source, const std::string& target, common::UniqueFd fd, int pauseMs) {
    CLOG("will compress src(%s) to dst(%s).", source.c_str(), target.c_str());
    common::UniqueFd inFd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    FILE* in = inFd ? fdopen(inFd.get(), "rb") : nullptr;
    if (in == nullptr) {
        CLOGE("open the file %s failed. errno(%d-%s).", source.c_str(), errno, strerror(errno));
        return false;
    }
    inFd.release();
    // The copy outlives gzclose, so that the archive reaches the disk before it is given its name.
    common::UniqueFd synced(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    gzFile out = synced ? gzdopen(fd.get(), "wb") : nullptr;
    if (out == nullptr) {
        CLOGE("call gzopen error: errno(%d-%s)\n", errno, strerror(errno));
        fclose(in);
        return false;
    }
    fd.release();
    bool ok = true;
    std::vector<char> piece(kGzPiece);
    for (int pieces = 1; ok; ++pieces) {
        const size_t n = fread(piece.data(), 1, piece.size(), in);
        if (n > 0 && gzwrite(out, piece.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
            int err = 0;
            CLOGE("Error during compression: %s", gzerror(out, &err));
            ok = false;
        }
        if (n < piece.size()) {
            if (ferror(in) != 0) {
                CLOGE("fread error: errno(%d-%s)\n", errno, strerror(errno));
                ok = false;
            }
            break;
        }
        if (pieces % kPiecesPerPause == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    fclose(in);
    // The archive is whole only once gzclose has written its end.
    const int closed = gzclose(out);
    if (closed != Z_OK) {
        CLOGE("Error during compression: gzclose returned %d", closed);
        ok = false;
    }
    if (ok && ::fsync(synced.get()) != 0) {
        CLOGE("fsync %s error: errno(%d-%s)", target.c_str(), errno, strerror(errno));
        ok = false;
    }
    CLOG("end compress. \n");
    return ok;
}

/// Removes what an earlier run left of its packing: tar archives and archives that never got their name. A link
/// goes, never what it points to; a folder stays.
void removeStrays(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.starts_with(kArchivePrefix) && (name.ends_with(".tar") || name.ends_with(kPartSuffix))) {
            const std::string path = folder + "/" + std::string(name);
            if (::unlink(path.c_str()) == 0) {
                CLOG("removed %s", path.c_str());
            }
        }
    }
    closedir(dir);
}

/// Makes the archive, given the radio group and mode 0755, under a temporary name, and gives it its own name
/// only when it is whole and nothing stands there: a crash leaves no cut archive, and a link or a folder at
/// the name is neither written through nor replaced.
bool makeArchive(const std::string& tar, const std::string& tgz, int pauseMs) {
    const std::string part = tgz.substr(0, tgz.size() - 4) + kPartSuffix;
    common::UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        CLOGE("call gzopen error: errno(%d-%s)\n", errno, strerror(errno));
        return false;
    }
    const int owned = ::fchown(fd.get(), static_cast<uid_t>(-1), kRadioGroup);
    CLOG("after call system(%s); return value=%d.", ("chown :radio " + tgz).c_str(), owned);
    const int moded = ::fchmod(fd.get(), 0755);
    CLOG("after call system(%s); return value=%d.", ("chmod 755 " + tgz).c_str(), moded);
    if (!gzipInto(tar, part, std::move(fd), pauseMs)) {
        ::unlink(part.c_str());
        return false;
    }
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, tgz.c_str(), RENAME_NOREPLACE) != 0) {
        CLOGE("rename %s to %s error:%d-%s", part.c_str(), tgz.c_str(), errno, strerror(errno));
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool makeOutputFolders(const DumpConfig& config) {
    const std::string& path = config.logPath;
    if (isDirectory(path)) {
        // Two runs within the same second: the older ones move aside.
        removeTree(path + "-3");
        for (int i = 2; i >= 0; --i) {
            const std::string from = i == 0 ? path : path + "-" + std::to_string(i);
            ::rename(from.c_str(), (path + "-" + std::to_string(i + 1)).c_str());
        }
    }
    return makeFolder(path) && makeFolder(config.subPath);
}

void deleteOldestArchives(const DumpConfig& config, const std::string& folder) {
    CLOG("del_oldest_file in folder(%s).", folder.c_str());
    dirent** entries = nullptr;
    const int n = scandir(folder.c_str(), &entries, nullptr, alphasort);
    if (n < 0) {
        CLOGE("scandir(%s) error:%d-%s.", folder.c_str(), errno, strerror(errno));
        return;
    }
    int count = 0;
    for (int i = n - 1; i >= 0; --i) {
        const std::string name = entries[i]->d_name;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (name.starts_with(kArchivePrefix) && name.find(".tgz") != std::string::npos &&
            ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            CLOG("the file name is :%s", name.c_str());
            if (config.logPath.find(name) != std::string::npos) {
                CLOG("the file(%s) is current file(%s). nCount:%d.\n", name.c_str(), config.logPath.c_str(), count);
            } else if (++count > kKeptArchives) {
                CLOG("the file(%s) will be deled. nCount:%d.\n", name.c_str(), count);
                const int ret = ::unlink(path.c_str());
                CLOG("call system cmd:'%s', return:%d.", ("rm " + path).c_str(), ret);
            }
        }
        free(entries[i]);
    }
    free(entries);
}

bool packDump(const DumpConfig& config, const std::string& folder, int pauseMs) {
    removeStrays(folder);
    const size_t slash = config.subPath.rfind('/');
    const std::string parent = config.subPath.substr(0, slash + 1);
    const std::string name = config.subPath.substr(slash + 1);
    const std::string tar = config.logPath + ".tar";
    const std::string tgz = config.logPath + ".tgz";
    const std::vector<std::string> argv = {"busybox", "tar", "cf", tar, "-C", parent, name};
    CLOG("will tar .command:%s.", common::commandLine(argv).c_str());
    common::SpawnOptions options;
    options.stdinNull = true;
    const int ret = common::runProgram(argv, options);
    CLOG("tar end. return id:%d.", ret);
    const bool packed = ret == 0 && makeArchive(tar, tgz, pauseMs);
    ::unlink(tar.c_str());
    if (packed) {
        CLOG("will delete folder %s.", config.logPath.c_str());
        removeTree(config.logPath);
        CLOG("end delete folder %s.", config.logPath.c_str());
        return true;
    }
    chownGroupTree(config.logPath);
    const int moded = ::chmod(config.logPath.c_str(), 0755);
    CLOG("after call system(%s); return value=%d.", ("chmod 755 " + config.logPath).c_str(), moded);
    return false;
}

bool parseDumpType(std::string_view text, DumpType& out) {
    out = {};
    const size_t colon = text.find(':');
    const size_t body = colon == std::string_view::npos ? text.size() : colon + 1;
    if (text.find(":pf,") != std::string_view::npos) {
        out.type = field(text, body, ',', kTypeMax);
        const size_t moduleAt = after(text, ',', body, 2);
        out.module = moduleAt == std::string_view::npos ? "" : field(text, moduleAt, ':', kModuleMax);
        return true;
    }
    if (text.find(":hls,") != std::string_view::npos) {
        out.type = "hls";
        const size_t info = text.find("info:");
        out.module = info == std::string_view::npos ? "" : field(text, info + 5, '"', kModuleMax);
        return true;
    }
    if (text.find(":pl1,") != std::string_view::npos || text.find(":pl,") != std::string_view::npos) {
        out.type = "pl";
        // The fields after the first ':' are the type, the processor and the module.
        const size_t moduleAt = after(text, ',', body, 2);
        out.module = moduleAt == std::string_view::npos ? "" : field(text, moduleAt, ',', kModuleMax);
        return true;
    }
    return false;
}

std::vector<std::string> noticeCommand(const DumpConfig& config, const Notice& notice) {
    CLOG("notify_dump_info process_flag: %d.", notice.processFlag);
    if (config.kind == kKindDefault && config.resetOnly()) {
        CLOG("reset only then return directly.");
        return {};
    }
    DumpType type;
    if (config.kind != kKindManual && !parseDumpType(notice.exceptionText, type)) {
        CLOGE("The info is not sended to server because invalid dump-type!!!");
        return {};
    }
    return {"am",
            "broadcast",
            "-a",
            kAction,
            "--ei",
            "status",
            std::to_string(notice.status),
            "--es",
            "modem_exception",
            notice.exceptionText,
            "--ei",
            "happen_time",
            std::to_string(static_cast<uint32_t>(notice.happenTime)),
            "--ei",
            "end_time",
            std::to_string(static_cast<uint32_t>(notice.endTime)),
            "--es",
            "log_path",
            notice.logPath,
            "--es",
            "dump_type",
            type.type,
            "--es",
            "module",
            type.module,
            "--ei",
            "process_flag",
            std::to_string(notice.processFlag),
            "--ei",
            "dump_kind",
            std::to_string(config.kind)};
}

void announce(const DumpConfig& config, const Notice& notice) {
    const std::vector<std::string> argv = noticeCommand(config, notice);
    if (argv.empty()) {
        return;
    }
    CLOG("am broadcast to service: %s", common::commandLine(argv).c_str());
    common::SpawnOptions options;
    options.stdinNull = true;
    const int ret = common::startDetached(argv, options);
    CLOG("after call system(to service); return value=%d.", ret);
}

}  // namespace qv_dump
