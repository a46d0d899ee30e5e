#pragma once
// The recorder's files: per stream a header file (a 256-byte header, then the stream's first 5 MiB), rotating
// data files and the file of the requests sent on the stream's channel.
//
//   <log path>/<stream>/<prefix><stem>_head.bin
//   <log path>/<stream>/<prefix><stem>_<index>.<suffix>            closed data files, the oldest removed
//   <log path>/<stream>/<prefix><stem>_<index>.<suffix>_last_<n>   the data file being written
//   <log path>/<stream>/log_up_data.dat
//
// Threads: each stream's data arrives in its channel's downlink treat thread (or the PF record separator's
// thread for PFM), requests in whichever thread sends them, timestamps in the confirming channel's treat
// thread. Every file operation of a stream holds that stream's lock, so a header rewrite never lands inside
// an append.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ElogConfig.h"
#include "common/UniqueFd.h"

namespace qv_elog {

inline constexpr uint32_t kHeaderDataBytes = 0x500000;
inline constexpr size_t kFileHeaderSize = 256;

/// Writes all bytes: up to 10 attempts, 10 ms apart; a partial write goes on with the rest. 0, or -1.
int write_to_file(int fd, const uint8_t* data, size_t length, off_t offset = -1);

/// The 256-byte header of a stream with its access timestamp, timed `now` (UTC).
void get_elog_file_header(int stream, uint32_t timestamp, time_t now, uint8_t out[kFileHeaderSize]);

class ElogFiles {
public:
    /// `stop` announces an exit status and ends the recorder (a full disk, a failed write).
    ElogFiles(const elog_config_st& cfg, std::function<void(int status)> stop);
    ElogFiles(const ElogFiles&) = delete;
    ElogFiles& operator=(const ElogFiles&) = delete;

    void setEnabled(int stream, bool enabled);
    bool enabled(int stream) const;

    /// Names and opens the stream's files and writes the header with timestamp 0. 0, -1 (not enabled), -100,
    /// -118.
    int open(int stream);
    /// Closes every file as it stands (the one being written keeps its "_last_" name).
    void closeAll();

    /// The stream's data: the header file's first 5 MiB, then the data files. 0 or a failure (already
    /// announced through `stop` where it ends the recording).
    int save_stream_data(const uint8_t* data, size_t length, int stream);
    /// A request sent on the stream's channel, into log_up_data.dat.
    int save_up_data(int stream, const uint8_t* data, size_t length);
    /// Rewrites the header at the start of the header file. 0, -100, -101.
    int update_header_file_timestamp(int stream, uint32_t timestamp);

    /// True while the stream's data file is open.
    bool isOpen(int stream);
    /// The stream's folder, with its '/'; empty before open.
    std::string folder(int stream);
    /// The UTC time text of the stream's latest header.
    std::string beginUtcTime(int stream);

private:
    struct Stream {
        std::mutex lock;
        bool enabled = false;
        common::UniqueFd data, head, up;
        std::string folder;
        std::string base;  ///< folder + prefix + stem
        std::string dataName;
        uint32_t circleIndex = 0;
        uint32_t circleCounts = 0;
        std::string startStem;
        bool headerComplete = false;
        uint32_t headerBytes = 0;
        uint64_t currentLen = 0;
        uint64_t dataFileLen = 0;
        std::string beginUtc;
    };

    int createOutputFileName(int stream, Stream& s);
    int closeOutputFile(Stream& s);
    std::string indexText(uint32_t index) const;
    std::string regularName(const Stream& s, uint32_t index) const;
    int nextFile(int stream, Stream& s, const uint8_t* rest, size_t restLen);

    const elog_config_st& mCfg;
    std::function<void(int)> mStop;
    Stream mStreams[kStreamCount];
};

}  // namespace qv_elog
