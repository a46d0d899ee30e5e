#pragma once
// Folder and file-system operations of the recorder, done with system calls: a log path is only ever a path,
// whatever characters it holds.

#include <cstdint>
#include <string>

namespace qv_elog {

struct FsInfo {
    uint64_t total_kb = 0;
    uint64_t used_kb = 0;
    uint64_t avail_kb = 0;
};

/// Capacity of the file system holding `path`. 0; -101 empty path; -118 the query failed (errno kept); -104
/// a file system of no size, which is not mounted. A full file system is mounted: its available space is 0.
int get_filesystem_info(const std::string& path, FsInfo* info);

/// Creates `path` and its missing parents (mode 0777): 30 tries, 10 s apart. 0, -101 empty, -118 failure.
int mkdirRecursiveEx(const std::string& path);

/// One try of the above, without logs or waits. True when the folder exists afterwards.
bool makeFolders(const std::string& path);

/// Removes a file or a folder with all it holds. True when nothing is left at `path`.
bool removeTree(const std::string& path);

/// True when something exists at `path`.
bool exists(const std::string& path);

/// Keeps N older copies of `path`: `path` + sep + N is removed, then each copy k - 1 below N that exists becomes
/// k, `path` itself becoming copy 1. Copies numbered above N are left alone. The cost follows the folder's
/// entries, not N.
void shiftCopies(const std::string& path, const char* separator, uint64_t n);

}  // namespace qv_elog
