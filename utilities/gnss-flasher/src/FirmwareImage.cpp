#include "FirmwareImage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Crc16.h"
#include "common/UniqueFd.h"

namespace gnss_flasher {

namespace {

uint32_t readLe32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

ImageStatus checkImageBytes(std::span<const uint8_t> image) {
    if (image.size() < kBlockHeadSize) {
        printf("package is shorter than its first block head, please check.\n");
        return IMAGE_READ_SHORT;
    }
    const uint32_t headCrc = readLe32(image, kHeadCrcOffset);
    if (headCrc != crc16Xmodem(image.first(kHeadCrcOffset))) {
        printf("check crc error, please check. \n");
        return IMAGE_BAD_CRC;
    }
    const uint32_t length = readLe32(image, kBodyLengthOffset);
    if (length > image.size() - kBlockHeadSize) {
        printf("first block runs past the end of the package, please check.\n");
        return IMAGE_READ_SHORT;
    }
    uint32_t sum = 0;
    const std::span<const uint8_t> body = image.subspan(kBlockHeadSize, length);
    for (size_t word = 0; word + 4 <= body.size(); word += 4) {
        sum += readLe32(body, word);
    }
    if (sum != readLe32(image, kBodySumOffset)) {
        printf("check sum32 error, please check. \n");
        return IMAGE_BAD_SUM;
    }
    return IMAGE_OK;
}

ImageStatus checkImageFile(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        printf("fail to open package file (%s), please check.\n", path.c_str());
        return IMAGE_OPEN_FAILED;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        printf("fail to fstat package file, please check.\n");
        return IMAGE_STAT_FAILED;
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size > kMaxImageSize) {
        printf("package file is larger than %zu bytes, please check.\n", kMaxImageSize);
        return IMAGE_READ_SHORT;
    }
    std::vector<uint8_t> image(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd.get(), image.data() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done != size) {
        printf("fail to read package body, please check.\n");
        return IMAGE_READ_SHORT;
    }
    return checkImageBytes(image);
}

}  // namespace gnss_flasher
