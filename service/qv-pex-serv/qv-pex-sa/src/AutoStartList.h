#pragma once
// The auto-start list: up to 10 init service names that the agent has init start when it starts. It is kept in
// /data/qv-pex-sa/auto-start.lst as 10 records of 40 bytes, each a name padded with zero bytes (a record whose
// first byte is 0 is free). Only the command thread changes it, after the agent's start has read it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sa {

class AutoStartList {
public:
    static constexpr size_t kRecords = 10;
    static constexpr size_t kRecordSize = 40;
    static constexpr const char* kFolder = "/data/qv-pex-sa";
    static constexpr const char* kPath = "/data/qv-pex-sa/auto-start.lst";

    /// `path` is the list file; tests use one of their own.
    explicit AutoStartList(std::string path = kPath) : mPath(std::move(path)) {}

    /// Clears the list and reads the file (a missing or short file is logged, and what came is kept).
    void read();

    /// Has init start every listed service ("qv-pex-mla" stands for its instances 0 to 4).
    void run() const;

    bool contains(std::string_view name) const;

    enum class Change { Done, Unchanged, Full, WriteFailed };
    /// Lists (`listed` true) or unlists a name and writes the whole list. When the file cannot be written
    /// completely the list in memory is put back as it was, so that memory and file agree.
    Change set(std::string_view name, bool listed);

private:
    using Record = std::array<char, kRecordSize>;

    static std::string_view nameOf(const Record& record);
    bool write() const;

    std::string mPath;
    std::array<Record, kRecords> mRecords{};
};

}  // namespace sa
