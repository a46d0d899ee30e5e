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

/// The source from its start, byte by byte for the head search, and never more bytes than the file held when
/// it was opened: a file that grows while it is searched cannot keep the search going.
class HeadReader {
public:
    HeadReader(int fd, uint64_t size) : mFd(fd), mLeft(size) {}

    /// The next byte, or -1 at the end (or on a read error, which ends the search the same way).
    int next() {
        if (mPos == mLength) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(mBuffer), mLeft));
            ssize_t n = 0;
            if (want > 0) {
                do {
                    n = ::read(mFd, mBuffer, want);
                } while (n < 0 && errno == EINTR);
            }
            if (n <= 0) {
                return -1;
            }
            mLeft -= static_cast<uint64_t>(n);
            mPos = 0;
            mLength = static_cast<size_t>(n);
        }
        return mBuffer[mPos++];
    }

    bool readExactly(std::span<uint8_t> out) {
        for (uint8_t& byte : out) {
            const int next = this->next();
            if (next < 0) {
                return false;
            }
            byte = static_cast<uint8_t>(next);
        }
        return true;
    }

private:
    int mFd;
    uint64_t mLeft;
    uint8_t mBuffer[4096];
    size_t mPos = 0;
    size_t mLength = 0;
};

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

    // A link or a FIFO in place of the package could lead the copy to a device that never ends or an open that
    // never returns: only a regular file is a package.
    common::UniqueFd in;
    struct stat info {};
    if (const int ret = common::openRegularFile(source, in, info); ret != 0) {
        printf("Can't open the ota source file %s\n", source.c_str());
        printf("%s %s; refused\n", source.c_str(), common::regularFileRefusal(ret).c_str());
        return Start::SourceMissing;
    }
    if (findHead(in.get(), static_cast<uint64_t>(info.st_size))) {
        mState.copyGood = copyContent(in.get(), destination, static_cast<uint64_t>(info.st_size));
    }
    mState.copyDone = true;
    in.reset();
    if (mState.copyGood) {
        renameSource(source);
    }
    return Start::Copied;
}

bool OtaReceiver::findHead(int fd, uint64_t fileLength) {
    HeadReader reader(fd, fileLength);
    // The mark 0xFE must be followed by 0x00; any other second byte discards both and the search goes on.
    for (;;) {
        int byte = reader.next();
        while (byte >= 0 && byte != kHeadMark) {
            byte = reader.next();
        }
        if (byte < 0) {
            printf("no ota package head found\n");
            return false;
        }
        const int second = reader.next();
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
    if (!reader.readExactly(std::span(mState.head).subspan(2))) {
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
