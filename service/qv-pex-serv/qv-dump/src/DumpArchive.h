#pragma once
// What qv-dump leaves behind and tells: the output folders of a run, the pruning of older archives in
// /data/local, the run's .tgz archive, and the MEM_DUMP_NOTIFY_STATUS broadcast.
//
// Main thread, except announce(1), which the save thread sends when the exception text is in.

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "DumpConfig.h"

namespace qv_dump {

/// The group that the folders and the archive are given.
inline constexpr gid_t kRadioGroup = 1001;

/// Moves older folders of the same output path aside (-1, -2, -3), then makes the output folder and the DUMP
/// folder. False when either cannot be made.
bool makeOutputFolders(const DumpConfig& config);

/// Removes all but the 19 newest archives of earlier runs from `folder` (the unit's /data/local).
void deleteOldestArchives(const DumpConfig& config, const std::string& folder = "/data/local");

/// Packs the run's DUMP folder into "<output path>.tgz" and removes the output folder. The archive is made as a
/// new file "<output path>.part" and takes its name only when it is whole and nothing else stands there (a
/// link, a folder); what earlier runs left of their packing goes first. On a failure the folder stays, the
/// partial archive goes, nothing else in `folder` changes, and the result is false. `pauseMs` is the pause of
/// the compression after every 25 pieces of 8 KiB.
bool packDump(const DumpConfig& config, const std::string& folder = "/data/local", int pauseMs = 20);

struct DumpType {
    std::string type;    ///< "pf", "hls" or "pl"
    std::string module;  ///< the module named in the text
};

/// The dump type and module that the exception text names; false for a text without a known marker.
bool parseDumpType(std::string_view text, DumpType& out);

struct Notice {
    int processFlag = 0;  ///< 1 start of the dump, 0 its end
    int status = 0;
    std::string exceptionText;
    time_t happenTime = 0;
    time_t endTime = 0;
    std::string logPath;
};

/// Statuses of the broadcast.
inline constexpr int kStatusStart = -1;
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusNotDone = 1;
inline constexpr int kStatusNoDump = 2;

/// The `am` command line of a notice, or an empty one when none is to be sent.
std::vector<std::string> noticeCommand(const DumpConfig& config, const Notice& notice);

/// Starts `am` with the notice in the background (not waited for).
void announce(const DumpConfig& config, const Notice& notice);

}  // namespace qv_dump
