#include "ElogFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "FsUtil.h"
#include "RecorderLog.h"
#include "qv_pex_pub/byte_order.h"

namespace qv_elog {

namespace {

constexpr int kWriteAttempts = 10;
constexpr uint8_t kStreamCodes[kStreamCount] = {3, 1, 2, 5, 4};
constexpr size_t kCountPartMax = 9;
constexpr const char* kUpFileName = "log_up_data.dat";
constexpr uint64_t kMiB = 1048576;

int openForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        REC_LOG("open file(%s) failure. error:%d-%s \n", path.c_str(), errno, strerror(errno));
    }
    return fd;
}

unsigned digits(unsigned long v) {
    unsigned n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

int write_to_file(int fd, const uint8_t* data, size_t length, off_t offset) {
    if (fd < 0) {
        REC_LOG("fpis NULL.");
        return -1;
    }
    if (data == nullptr) {
        REC_LOG("buf_ptr is null");
        return -1;
    }
    if (length == 0) {
        REC_LOG("buf_len(%u) is not valid.", 0u);
        return -1;
    }
    size_t done = 0;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, length - done)
                                     : ::pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            REC_LOG("write to file failure error:%d-%s. fp:%d.", errno, strerror(errno), fd);
        }
        if (done == length) {
            return 0;
        }
        timespec pause{0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    REC_LOG("write to file failure (timeout) len_tmp:%u, fp:%d.", static_cast<unsigned>(length - done), fd);
    return -1;
}

void get_elog_file_header(int stream, uint32_t timestamp, time_t now, uint8_t out[kFileHeaderSize]) {
    REC_LOG("get_elog_file_header end. type::%d timestamp:%u.", stream, timestamp);
    memset(out, 0, kFileHeaderSize);
    memcpy(out, "MarivoldUeLog", 13);
    out[14] = 1;
    out[18] = kStreamCodes[stream];
    tm utc{};
    gmtime_r(&now, &utc);
    char text[64] = {};
    snprintf(text, sizeof(text), "%04d-%02d-%02d,%02d:%02d:%02d.000", (utc.tm_year + 1900) % 10000, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    memcpy(out + 19, text, 23);  // 23 characters and the zero at 42
    // The HLS timestamp is big-endian, the others little-endian, as the PC tools read them.
    if (stream == ELOG_CHANNEL_HLS) {
        put_be32(out + 43, timestamp);
    } else {
        put_le32(out + 43, timestamp);
    }
    memcpy(out + 47, "sw version info", 15);
    out[252] = 0xFF;
    out[253] = 0xEE;
    out[254] = 0xDD;
    out[255] = 0xCC;
    REC_LOG("get_elog_file_header end. nRtn:%d.", 0);
}

ElogFiles::ElogFiles(const elog_config_st& cfg, std::function<void(int)> stop) : mCfg(cfg), mStop(std::move(stop)) {}

void ElogFiles::setEnabled(int stream, bool on) {
    std::lock_guard lock(mStreams[stream].lock);
    mStreams[stream].enabled = on;
}

bool ElogFiles::enabled(int stream) const {
    return stream >= 0 && stream < kStreamCount && mStreams[stream].enabled;
}

std::string ElogFiles::indexText(uint32_t index) const {
    const unsigned long top = mCfg.circle_files > 0 ? static_cast<unsigned long>(mCfg.circle_files - 1) : 0;
    const int width = static_cast<int>(std::max(2u, digits(top)));
    char text[32];
    snprintf(text, sizeof(text), "_%0*lu", width, static_cast<unsigned long>(index));
    return text;
}

std::string ElogFiles::regularName(const Stream& s, uint32_t index) const {
    return s.base + indexText(index) + (mCfg.log_name_suffix.empty() ? "" : "." + mCfg.log_name_suffix);
}

int ElogFiles::createOutputFileName(int stream, Stream& s) {
    if (!s.enabled) {
        return -1;
    }
    if (s.startStem.empty()) {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char stem[64];
        snprintf(stem, sizeof(stem), "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
        s.startStem = stem;
    }
    const std::string folder = mCfg.log_path + "/" + kStreamNames[stream] + "/";
    REC_LOG("m_circle_files:%d; m_log_path_a:%s; m_log_name_format_a:%s; m_log_name_suffix_a:%s;",
            static_cast<int>(mCfg.circle_files), mCfg.log_path.c_str(), mCfg.log_name.c_str(),
            mCfg.log_name_suffix.c_str());
    REC_LOG("will create sub-folder:%s", folder.c_str());
    if (const int ret = mkdirRecursiveEx(folder); ret != 0) {
        return ret;
    }
    if (s.folder.empty()) {
        s.folder = folder;
        REC_LOG("elog_output_sub_folder:%s.", s.folder.c_str());
    }
    const std::string prefix = mCfg.log_name.empty() ? "" : mCfg.log_name + "_";
    s.base = folder + prefix + s.startStem;
    std::string count = "_last_" + std::to_string(s.circleCounts);
    if (count.size() > kCountPartMax) {
        count.resize(kCountPartMax);
    }
    s.dataName = regularName(s, s.circleIndex) + count;
    REC_LOG("elog_output_file_head_a:%s; elog_output_file_a:%s", (s.base + "_head.bin").c_str(), s.dataName.c_str());
    REC_LOG("elog_output_file_circle_index:%d; elog_output_file_circle_counts:%d;", static_cast<int>(s.circleIndex),
            static_cast<int>(s.circleCounts));
    if (mCfg.circle_files != 0) {
        if (s.circleIndex + 1 < static_cast<uint64_t>(mCfg.circle_files)) {
            ++s.circleIndex;
        }
        ++s.circleCounts;
    }
    return 0;
}

int ElogFiles::closeOutputFile(Stream& s) {
    if (!s.enabled) {
        return -1;
    }
    const auto files = static_cast<uint64_t>(mCfg.circle_files);
    uint32_t closed = s.circleIndex;
    if (s.circleCounts < files && closed != 0) {
        --closed;
    }
    const std::string regular = regularName(s, closed);
    REC_LOG("temp File:'%s'. regular file: '%s'\n", s.dataName.c_str(), regular.c_str());
    if (s.circleCounts > files && files > 1) {
        // That many files exist already: the oldest goes and the others move down one index.
        for (uint32_t k = 0; k + 1 < files; ++k) {
            const std::string name = regularName(s, k);
            const std::string next = regularName(s, k + 1);
            if (exists(name)) {
                REC_LOG("exist file %s. will del it", name.c_str());
                if (::remove(name.c_str()) != 0) {
                    REC_LOG("remove (%s) faild errno[%d] strerror[%s]", name.c_str(), errno, strerror(errno));
                    return -118;
                }
            }
            if (exists(next)) {
                REC_LOG("rename (%d) %s => %s\r\n", static_cast<int>(k), next.c_str(), name.c_str());
                if (::rename(next.c_str(), name.c_str()) != 0) {
                    REC_LOG("rename %s to %s faild errno[%d] strerror[%s]", next.c_str(), name.c_str(), errno,
                            strerror(errno));
                    return -118;
                }
            }
        }
    }
    if (::rename(s.dataName.c_str(), regular.c_str()) != 0) {
        REC_LOG("rename %s to %s faild errno[%d] strerror[%s]", s.dataName.c_str(), regular.c_str(), errno,
                strerror(errno));
        return -118;
    }
    REC_LOG("rename %s to %s success", s.dataName.c_str(), regular.c_str());
    return 0;
}

int ElogFiles::open(int stream) {
    Stream& s = mStreams[stream];
    {
        std::lock_guard lock(s.lock);
        if (const int ret = createOutputFileName(stream, s); ret != 0) {
            return ret == -1 ? -1 : -100;
        }
        s.head.reset(openForWriting(s.base + "_head.bin"));
        s.data.reset(openForWriting(s.dataName));
        s.up.reset(openForWriting(s.folder + kUpFileName));
        if (!s.head || !s.data || !s.up) {
            return -118;
        }
        s.headerComplete = false;
        s.headerBytes = 0;
        s.currentLen = 0;
    }
    return update_header_file_timestamp(stream, 0) == 0 ? 0 : -100;
}

void ElogFiles::closeAll() {
    for (Stream& s : mStreams) {
        std::lock_guard lock(s.lock);
        s.data.reset();
        s.head.reset();
        s.up.reset();
    }
}

int ElogFiles::update_header_file_timestamp(int stream, uint32_t timestamp) {
    if (stream < 0 || stream >= kStreamCount) {
        REC_LOG("invalid parameter: type_id%d", stream);
        return -101;
    }
    uint8_t header[kFileHeaderSize];
    get_elog_file_header(stream, timestamp, time(nullptr), header);
    Stream& s = mStreams[stream];
    std::lock_guard lock(s.lock);
    s.beginUtc.assign(reinterpret_cast<const char*>(header + 19));
    if (!s.head || write_to_file(s.head.get(), header, sizeof(header), 0) != 0) {
        return -100;
    }
    REC_LOG("update_header_file_timestamp end: type_id%d", stream);
    return 0;
}

int ElogFiles::save_up_data(int stream, const uint8_t* data, size_t length) {
    if (stream < 0 || stream >= kStreamCount) {
        return -101;
    }
    Stream& s = mStreams[stream];
    std::lock_guard lock(s.lock);
    return write_to_file(s.up.get(), data, length);
}

bool ElogFiles::isOpen(int stream) {
    if (stream < 0 || stream >= kStreamCount) {
        return false;
    }
    std::lock_guard lock(mStreams[stream].lock);
    return static_cast<bool>(mStreams[stream].data);
}

std::string ElogFiles::folder(int stream) {
    std::lock_guard lock(mStreams[stream].lock);
    return mStreams[stream].folder;
}

std::string ElogFiles::beginUtcTime(int stream) {
    std::lock_guard lock(mStreams[stream].lock);
    return mStreams[stream].beginUtc;
}

int ElogFiles::nextFile(int stream, Stream& s, const uint8_t* rest, size_t restLen) {
    s.data.reset();
    if (closeOutputFile(s) != 0 || createOutputFileName(stream, s) != 0) {
        return -1;
    }
    REC_LOG("new output file:%s", s.dataName.c_str());
    s.data.reset(openForWriting(s.dataName));
    if (!s.data) {
        return -118;
    }
    s.currentLen = 0;
    if (restLen == 0) {
        return 0;
    }
    if (write_to_file(s.data.get(), rest, restLen) != 0) {
        return -100;
    }
    s.currentLen = restLen;
    s.dataFileLen += restLen;
    return 0;
}

int ElogFiles::save_stream_data(const uint8_t* data, size_t length, int stream) {
    if (data == nullptr || length == 0 || stream < 0 || stream >= kStreamCount) {
        REC_LOG("invalid parameter.");
        return -1;
    }
    Stream& s = mStreams[stream];
    std::lock_guard lock(s.lock);
    if (!s.data) {
        REC_LOG("fp_log_file is NULL.type_id:%d.", stream);
        return -1;
    }
    if (!s.headerComplete) {
        // A block that crosses the 5 MiB goes to the header file whole.
        if (!s.head ||
            write_to_file(s.head.get(), data, length, static_cast<off_t>(kFileHeaderSize + s.headerBytes)) != 0) {
            REC_LOG("save_extra_log_header return error, will stop logging");
            mStop(200);
            return -100;
        }
        s.headerBytes += static_cast<uint32_t>(length);
        if (s.headerBytes >= kHeaderDataBytes) {
            s.headerComplete = true;
            REC_LOG("log header save complete.size:%d.", static_cast<int>(s.headerBytes));
        }
        return 0;
    }
    const auto append = [&](const uint8_t* bytes, size_t n) {
        if (write_to_file(s.data.get(), bytes, n) != 0) {
            return -100;
        }
        s.currentLen += n;
        s.dataFileLen += n;
        return 0;
    };
    if (mCfg.circle_size == 0) {
        if (append(data, length) != 0) {
            REC_LOG("write_fixed_data return error, will stop logging");
            mStop(102);
            return -100;
        }
        return 0;
    }
    const uint64_t limit = static_cast<uint64_t>(mCfg.circle_size) * kMiB;
    const uint64_t p = s.currentLen;
    if (p + length <= limit) {
        if (append(data, length) != 0) {
            mStop(102);
            return -100;
        }
        return 0;
    }
    const size_t part = p < limit ? static_cast<size_t>(limit - p) : 0;
    if (mCfg.circle_files == 0) {
        REC_LOG("lFile_len:%lu data_len:%lu > file_circle_sizes:%lu, will stop logging", static_cast<unsigned long>(p),
                static_cast<unsigned long>(length), static_cast<unsigned long>(limit));
        if (part > 0) {
            append(data, part);
        }
        mStop(91);
        return -117;
    }
    REC_LOG("will save data to next file! file_len = %ldB, m_circle_size = %dMB, while write %ldB",
            static_cast<long>(p), static_cast<int>(mCfg.circle_size), static_cast<long>(length));
    REC_LOG("one part data's len:%d; \r\n", static_cast<int>(part));
    if ((part > 0 && append(data, part) != 0) || nextFile(stream, s, data + part, length - part) != 0) {
        REC_LOG("save_data_to_next_file_treat return error, will stop logging");
        mStop(200);
        return -100;
    }
    return 0;
}

}  // namespace qv_elog
