// gnss-flasher -d DEVICE [-b DOWNLOAD_BAUD] [-w WORK_BAUD] -p PACKAGE [-reset]: loads new firmware into the
// GNSS/RTK receiver board on DEVICE.

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FirmwareImage.h"
#include "Flasher.h"
#include "SerialPort.h"
#include "Status.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace {

constexpr size_t kMaxPath = 4095;
constexpr int kDefaultBaud = 460800;

// What the command line asks for. Device and package stay empty when their options are missing,
// and nothing here checks for that; opening them fails later.
struct Options {
    std::string device;
    std::string package;
    int downloadBaud = kDefaultBaud;
    int workBaud = kDefaultBaud;
};

// Exit statuses, so that a caller (radio-updater) can tell a good load from a failed one.
constexpr int kExitUpgraded = 0;
constexpr int kExitUpgradeFailed = 1;  // the step's code is printed as "upgrade fail. ret=%d"
constexpr int kExitBadRate = 2;
// The calling process sees only the low eight bits, 255, and the usage text therefore prints the
// value masked with 0xFF.
constexpr int kExitNotStarted = -1;  // images, port or options: the receiver was not touched

void printUsage() {
    printf("usage: gnss-flasher -d device_path -b download_firmware_baudrate  -w work_baudrate -p package_path\n");
    printf("example: gnss-flasher -d /dev/ttyUSB3 -b 460800 -w 460800 -p image.pkg\n");
    printf(
        "exit status: %d upgraded, %d upgrade failed, %d download rate not 115200 or 460800, %d bad image, "
        "port or option\n",
        kExitUpgraded, kExitUpgradeFailed, kExitBadRate, kExitNotStarted & 0xFF);
}

// The whole text has to be a decimal number: "460800" passes, while "460800x" and an empty text
// fail. After a failure `out` may already hold the leading digits, so the caller has to set it
// itself.
bool parseBaud(std::string_view text, int& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

/// Returns false (after saying why) for an option without its value, an unknown option or an overlong path.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-reset") {
            continue;  // the automatic reset is the only kind there is
        }
        if (option != "-d" && option != "-b" && option != "-w" && option != "-p") {
            printf("unknown option %s\n", argv[i]);
            return false;
        }
        if (i + 1 >= argc) {
            printf("option %s needs a value\n", argv[i]);
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "-d -p" names a device
        // "-p". When an option is repeated, the last value stays.
        const std::string_view value = argv[++i];
        if ((option == "-d" || option == "-p") && value.size() > kMaxPath) {
            printf("path of %s is longer than %zu characters\n", argv[i - 1], kMaxPath);
            return false;
        }
        if (option == "-d") {
            options.device = value;
        } else if (option == "-p") {
            options.package = value;
        } else if (!parseBaud(value, option == "-b" ? options.downloadBaud : options.workBaud)) {
            // An unreadable rate is taken as 0: the download rate is refused then, the working rate is 115200.
            (option == "-b" ? options.downloadBaud : options.workBaud) = 0;
        }
    }
    return true;
}

// The loader depends on the download rate, and nullptr stands for a rate without one. SerialPort
// could set 230400 and 921600 as well, but as download rates they end here.
const char* loaderFor(int downloadBaud) {
    switch (downloadBaud) {
        case 115200:
            return "/etc/rtk/loader2076-115200.pkg";
        case 460800:
            return "/etc/rtk/loader2076-460800.pkg";
        default:
            return nullptr;
    }
}

// Opens an image and reports its size through `size`, which is set only on success. The caller
// owns the returned descriptor; when fstat() fails, the local UniqueFd closes the file before -1
// is returned.
int openImage(const char* path, const char* failure, size_t& size) {
    common::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        printf("%s %s\n", failure, strerror(errno));
        return -1;
    }
    size = static_cast<size_t>(info.st_size);
    return fd.release();
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering gets each message out at its line end even when standard output is a pipe.
    // The progress line of the transfer ends without one and is flushed where it is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        printUsage();
        return 0;
    }
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage();
        return kExitNotStarted;
    }
    printf("\n---------upgrade info----------\n");
    printf("# reset: \t%s\n", "auto");
    printf("# device: \t%s\n", options.device.c_str());
    printf("# baudrate: \t%d\n", options.downloadBaud);
    printf("# pkg_path: \t%s\n", options.package.c_str());
    printf("-------------------------------\n");

    const char* loader = loaderFor(options.downloadBaud);
    if (loader == nullptr) {
        printf("no such baudrate，just set 115200 or 460800\n");
        return kExitBadRate;
    }
    // Both images are checked before the port is opened, so a damaged package is turned down while
    // the receiver still runs its old firmware. A bad loader ends the check without reading the
    // package.
    if (gnss_flasher::checkImageFile(loader) != gnss_flasher::IMAGE_OK ||
        gnss_flasher::checkImageFile(options.package) != gnss_flasher::IMAGE_OK) {
        printf("check package file error\n");
        return kExitNotStarted;
    }

    gnss_flasher::SerialPort port;
    if (port.open(options.device) != 0) {
        printf("fail to open serial\n");
        return kExitNotStarted;
    }
    if (port.setup() != 0) {
        printf("fail to serial_set_opt, please check serial.\n");
        return kExitNotStarted;
    }
    size_t loaderSize = 0;
    size_t firmwareSize = 0;
    // Both descriptors are owned here until main() returns, and flash() only borrows them. They
    // are freshly opened, so the transfer, which reads from the current offset, begins at the
    // first byte.
    const common::UniqueFd loaderFd(openImage(loader, "fail to open laoder,", loaderSize));
    if (!loaderFd) {
        return kExitNotStarted;
    }
    const common::UniqueFd firmwareFd(openImage(options.package.c_str(), "fail to open firmware,", firmwareSize));
    if (!firmwareFd) {
        return kExitNotStarted;
    }
    printf("file size = %d\n", static_cast<int>(loaderSize));
    // The LED is only a display: when it cannot be set, a message is printed and the flashing goes
    // on.
    if (common::writeSysfs(gnss_flasher::kLedPath, "3") != 0) {
        printf("cannot set the LED to 3\n");
    }
    gnss_flasher::Flasher flasher(port, options.downloadBaud, options.workBaud);
    // Every failing step gives the same exit status, whichever Status it returned.
    return flasher.flash(loaderFd.get(), loaderSize, firmwareFd.get(), firmwareSize) == gnss_flasher::STATUS_OK
               ? kExitUpgraded
               : kExitUpgradeFailed;
}
