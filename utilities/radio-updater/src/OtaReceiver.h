#pragma once
// Copies an update package to the place it is installed from, checking it on the way: the package's 48-byte
// head carries the size and CRC-32 of the content, and only a copy that matches both is good. What lands at the
// destination is the content alone, without the head.
//
// Used by the watcher thread only.

#include <array>
#include <cstdint>
#include <string>

namespace radio_updater {

/// Layout of the package head (all numbers little-endian).
inline constexpr size_t kHeadSize = 48;
inline constexpr uint8_t kHeadMark = 0xFE;
inline constexpr size_t kHeadVersionOffset = 8;
inline constexpr size_t kHeadCrcOffset = 40;
inline constexpr size_t kHeadSizeOffset = 44;
/// Chunk of one read and write of the content.
inline constexpr size_t kCopyChunk = 8192;

class OtaReceiver {
public:
    /// What one copy ended with.
    struct State {
        std::array<uint8_t, kHeadSize> head{};
        uint32_t crc = 0xFFFFFFFF;
        bool headFound = false;
        bool copyDone = false;
        bool copyGood = false;
    };

    /// Result of recvOTAFile beside the receiver state.
    enum class Start {
        Copied,         // the copy ran; state() tells whether it is good
        SourceMissing,  // the source could not be opened, or is no regular file
    };

    /// Copies `source` to `destination` (replacing it). A good copy renames the source to its "_bak" name, so
    /// that it is not installed twice; renamed() tells whether that worked.
    Start recvOTAFile(const std::string& source, const std::string& destination);

    const State& state() const { return mState; }
    uint32_t headCrc() const;
    uint32_t headSize() const;
    /// The source was moved to its "_bak" name after the last good copy.
    bool renamed() const { return mRenamed; }

private:
    /// Searches the first `fileLength` bytes of the source for the head.
    bool findHead(int fd, uint64_t fileLength);
    bool copyContent(int source, const std::string& destination, uint64_t fileLength);
    void renameSource(const std::string& source);

    State mState;
    bool mRenamed = false;
};

/// The "_bak" name of a package source in its own folder, or "" when the name holds neither package name.
std::string backupName(const std::string& source);

}  // namespace radio_updater
