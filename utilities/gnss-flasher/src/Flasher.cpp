#include "Flasher.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Status.h"
#include "XmodemSender.h"
#include "common/FileIo.h"

namespace gnss_flasher {

namespace {

constexpr std::string_view kConfirmation = "response: OK*";
constexpr int kCheckAttempts = 11;
constexpr int kResetAttempts = 12;
constexpr size_t kCheckKeep = 13;
constexpr size_t kResetKeep = 14;
constexpr int kCommandQuietMs = 10;
constexpr size_t kTextWindow = 256;
constexpr int kTextReadTimeoutMs = 1000;
constexpr int kTextMaxReads = 8191;

constexpr int kHandshakeAttempts = 30001;
constexpr std::string_view kHandshakeKnock = "M!T";
constexpr std::string_view kHandshakeAnswer = "YC";
constexpr size_t kHandshakeWindow = 32;
constexpr size_t kHandshakeRead = 29;
constexpr int kHandshakeReadTimeoutMs = 1;

constexpr int kMenuQuietMs = 100;
constexpr int kMenuStepMs = 100;
constexpr int kMenuMaxSteps = 1001;

constexpr auto kResetPulse = std::chrono::milliseconds(500);

void setLed(const char* value) {
    if (common::writeSysfs(kLedPath, value) != 0) {
        printf("cannot set the LED to %s\n", value);
    }
}

void gpioWrite(const std::string& path, std::string_view value) {
    if (const int status = common::writeSysfs(path, value); status != 0) {
        printf("write %.*s to %s fail: %s\n", static_cast<int>(value.size()), value.data(), path.c_str(),
               strerror(-status));
    }
}

}  // namespace

int Flasher::waitForText(std::string_view text, size_t keep) {
    uint8_t window[kTextWindow];
    size_t kept = 0;
    for (int reads = 0; reads < kTextMaxReads; ++reads) {
        const ssize_t n = mPort.read(std::span(window + kept, kTextWindow - kept), kTextReadTimeoutMs);
        if (n <= 0) {
            return STATUS_TEXT_SILENT;
        }
        const size_t filled = kept + static_cast<size_t>(n);
        // A zero byte must not end what the search sees.
        std::replace(window + kept, window + filled, uint8_t{0}, uint8_t{0xFF});
        const std::string_view seen(reinterpret_cast<const char*>(window), filled);
        if (seen.find(text) != std::string_view::npos) {
            return STATUS_OK;
        }
        kept = std::min(keep, filled);
        std::memmove(window, window + filled - kept, kept);
    }
    return STATUS_TEXT_NEVER_CAME;
}

int Flasher::resetByCommand() {
    printf("--> check boardcard runing state: ");
    fflush(stdout);
    int status = STATUS_RESET_UNCONFIRMED;
    for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
        mPort.drain(kCommandQuietMs);
        if (mPort.write("unlogall\r\n") != 0) {
            return STATUS_RESET_WRITE;
        }
        if (waitForText(kConfirmation, kCheckKeep) == STATUS_OK) {
            status = STATUS_OK;
            break;
        }
        printf("=");
        fflush(stdout);
    }
    if (status != STATUS_OK) {
        return status;
    }
    printf("\n--> reset boardcard: ");
    for (int attempt = 0; attempt < kResetAttempts; ++attempt) {
        printf("=");
        fflush(stdout);
        if (mPort.write("reset\r\n") != 0) {
            return STATUS_RESET_WRITE;
        }
        if (waitForText(kConfirmation, kResetKeep) == STATUS_OK) {
            return STATUS_OK;
        }
    }
    return STATUS_RESET_UNCONFIRMED;
}

void Flasher::resetByLine() {
    printf("\n fall back to manual reset:\n");
    printf("--> reset boardcard <--\n");
    fflush(stdout);
    const std::string gpio = "/sys/class/gpio/gpio" + std::to_string(kResetGpio);
    // Exporting an exported line fails; the line is usable all the same.
    gpioWrite("/sys/class/gpio/export", std::to_string(kResetGpio));
    gpioWrite(gpio + "/direction", "out");
    gpioWrite(gpio + "/value", "0");
    std::this_thread::sleep_for(kResetPulse);
    gpioWrite(gpio + "/value", "1");
}

int Flasher::handshake() {
    printf("--> Enter download mode: ");
    fflush(stdout);
    uint8_t window[kHandshakeWindow];
    size_t kept = 0;
    const size_t keep = kHandshakeWindow - kHandshakeRead;
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        if (mPort.write(kHandshakeKnock) != 0) {
            return STATUS_HANDSHAKE_WRITE;
        }
        const ssize_t n = mPort.read(std::span(window + kept, kHandshakeRead), kHandshakeReadTimeoutMs);
        if (n > 0) {
            const size_t filled = kept + static_cast<size_t>(n);
            const std::string_view seen(reinterpret_cast<const char*>(window), filled);
            if (seen.find(kHandshakeAnswer) != std::string_view::npos) {
                printf("\n");
                return STATUS_OK;
            }
            kept = std::min(keep, filled);
            std::memmove(window, window + filled - kept, kept);
        }
        if (attempt % 1000 == 0) {
            printf("=");
            fflush(stdout);
        }
    }
    return STATUS_HANDSHAKE_SILENT;
}

int Flasher::chooseMenuItem(std::string_view choice) {
    mPort.drain(kMenuQuietMs);
    uint8_t buffer[256];
    for (int step = 0; step < kMenuMaxSteps; ++step) {
        const ssize_t n = mPort.read(buffer, kMenuStepMs);
        if (n > 0 && std::find(buffer, buffer + n, '>') != buffer + n) {
            return mPort.write(choice);
        }
    }
    return STATUS_NO_LOADER_PROMPT;
}

int Flasher::steps(int loaderFd, size_t loaderSize, int firmwareFd, size_t firmwareSize) {
    mPort.setSpeed(mWork);
    if (resetByCommand() != STATUS_OK) {
        resetByLine();
    }
    mPort.setSpeed(kHandshakeBaud);
    if (const int status = handshake(); status != STATUS_OK) {
        return status;
    }
    printf("--> start xmodem to send loader:\n");
    if (const int status = xmodemSend(mPort, loaderFd, loaderSize); status != STATUS_OK) {
        return status;
    }
    printf("\ndownload loader ok\n");
    mPort.setSpeed(mDownload);
    if (const int status = chooseMenuItem("2\r\n"); status != STATUS_OK) {
        if (status == STATUS_NO_LOADER_PROMPT) {
            printf("enter_download_firmware Error, please check.\n");
        }
        return status;
    }
    printf("download firmware: \n");
    if (const int status = xmodemSend(mPort, firmwareFd, firmwareSize); status != STATUS_OK) {
        return status;
    }
    printf("\nreset boardcard:\n");
    chooseMenuItem("6\r\n");
    return STATUS_OK;
}

int Flasher::flash(int loaderFd, size_t loaderSize, int firmwareFd, size_t firmwareSize) {
    const int status = steps(loaderFd, loaderSize, firmwareFd, firmwareSize);
    if (status == STATUS_OK) {
        printf("upgrade success.\n");
        setLed("0");
    } else {
        printf("upgrade fail. ret=%d\n", status);
        setLed("1");
    }
    mPort.setSpeed(mWork);
    return status;
}

}  // namespace gnss_flasher
