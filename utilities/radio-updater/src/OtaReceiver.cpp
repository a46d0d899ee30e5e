#include "OtaReceiver.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "Packages.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace radio_updater {

namespace {

uint32_t readLe32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/// One byte of the source, or -1 at its end (or on a read error, which ends the search the same way).
int readByte(int fd) {
    uint8_t byte = 0;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? byte : -1;
}

bool readExactly(int fd, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

uint32_t OtaReceiver::headCrc() const {
    return readLe32(std::span(mState.head).subspan(kHeadCrcOffset, 4));
}

uint32_t OtaReceiver::headSize() const {
    return readLe32(std::span(mState.head).subspan(kHeadSizeOffset, 4));
}

OtaReceiver::Start OtaReceiver::recvOTAFile(const std::string& source, const std::string& destination) {
    printf("recvOTAFile start, file %s!\n", destination.c_str());
    mState = State{};
    mRenamed = false;

    common::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        printf("Can't open the ota source file %s\n", source.c_str());
        return Start::SourceMissing;
    }
    struct stat info {};
    if (::fstat(in.get(), &info) == 0 && findHead(in.get())) {
        mState.copyGood = copyContent(in.get(), destination, static_cast<uint64_t>(info.st_size));
    }
    mState.copyDone = true;
    in.reset();
    if (mState.copyGood) {
        renameSource(source);
    }
    return Start::Copied;
}

bool OtaReceiver::findHead(int fd) {
    // The mark 0xFE must be followed by 0x00; any other second byte discards both and the search goes on.
    for (;;) {
        int byte = readByte(fd);
        while (byte >= 0 && byte != kHeadMark) {
            byte = readByte(fd);
        }
        if (byte < 0) {
            printf("no ota package head found\n");
            return false;
        }
        const int second = readByte(fd);
        if (second < 0) {
            printf("no ota package head found\n");
            return false;
        }
        if (second == 0x00) {
            break;
        }
    }
    mState.head[0] = kHeadMark;
    mState.head[1] = 0x00;
    if (!readExactly(fd, std::span(mState.head).subspan(2))) {
        printf("ota package head is incomplete\n");
        return false;
    }
    mState.headFound = true;
    printf("filesize:%d\n", static_cast<int>(headSize()));
    return true;
}

bool OtaReceiver::copyContent(int source, const std::string& destination, uint64_t fileLength) {
    const uint32_t size = headSize();
    if (fileLength != uint64_t{size} + kHeadSize) {
        printf("get ota file size %lld, not enough!\n",
               static_cast<long long>(fileLength) - static_cast<long long>(kHeadSize));
        return false;
    }
    // A package without content would reboot the unit into recovery for nothing.
    if (size == 0) {
        printf("ota package has no content\n");
        return false;
    }
    common::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
        printf("open file %s fail\n", destination.c_str());
        return false;
    }
    if (::lseek(source, static_cast<off_t>(kHeadSize), SEEK_SET) < 0) {
        printf("open file %s fail\n", destination.c_str());
        return false;
    }

    std::vector<uint8_t> chunk(kCopyChunk);
    uLong crc = ::crc32(0L, Z_NULL, 0);  // zlib keeps the start value and final inversion inside
    uint64_t copied = 0;
    const uint64_t divisor = size / 100;
    long lastPercent = 0;
    bool written = true;
    while (copied < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - copied));
        ssize_t n;
        do {
            n = ::read(source, chunk.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            break;
        }
        const auto piece = std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n));
        if (common::writeAll(out.get(), piece) != 0) {
            printf("write file %s fail\n", destination.c_str());
            written = false;
            break;
        }
        crc = ::crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        copied += piece.size();
        const long percent = divisor == 0 ? 0 : static_cast<long>(copied / divisor);
        if (percent % 5 == 0 && percent != lastPercent) {
            printf("write percent:%ld\n", percent);
            lastPercent = percent;
        }
    }
    if (copied == size) {
        printf("file recieve over\n");
    }

    mState.crc = static_cast<uint32_t>(crc);
    printf("crc c++ result is:%08x\n", mState.crc);
    printf("crc in file head is:%08x\n", headCrc());
    const bool good = written && copied == size && mState.crc == headCrc();
    if (!good) {
        if (mState.crc != headCrc()) {
            printf("error:crc check fail\n");
        }
        return false;
    }
    // Recovery reads this copy after a reboot: it must be on the medium, not only in the page cache.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        printf("write file %s fail\n", destination.c_str());
        return false;
    }
    return true;
}

void OtaReceiver::renameSource(const std::string& source) {
    const std::string target = backupName(source);
    if (target.empty()) {
        for (const PackageKind& kind : kPackages) {
            printf("Can't find %.*s in %s\n", static_cast<int>(kind.fileName.size()), kind.fileName.data(),
                   source.c_str());
        }
        return;
    }
    if (::access(source.c_str(), F_OK) != 0) {
        printf("%s not exist\n", source.c_str());
        return;
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        printf("rename %s to %s fail: %s\n", source.c_str(), target.c_str(), strerror(errno));
        return;
    }
    mRenamed = true;
}

std::string backupName(const std::string& source) {
    for (const PackageKind& kind : kPackages) {
        const size_t at = source.rfind(kind.fileName);
        if (at != std::string::npos) {
            return source.substr(0, at) + std::string(kind.backupName) + source.substr(at + kind.fileName.size());
        }
    }
    return {};
}

}  // namespace radio_updater
