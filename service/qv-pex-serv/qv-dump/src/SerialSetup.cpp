#include "SerialSetup.h"

#include <termios.h>

#include <cstdio>

#include "common/SerialLine.h"

namespace qv_dump {

namespace {

struct Speed {
    int rate;
    speed_t constant;
};
constexpr Speed kSpeeds[] = {{460800, B460800}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                             {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300}};

// The character frame as flags, or the message that refuses it.
const char* addFrame(common::SerialSettings& settings, int dataBits, int stopBits, char parity) {
    switch (dataBits) {
        case 7:
            settings.control.set |= CS7;
            break;
        case 8:
            settings.control.set |= CS8;
            break;
        default:
            return "mytty: Unsupported data size\n";
    }
    switch (parity) {
        case 'n':
        case 'N':
        case 's':
        case 'S':
            break;
        case 'o':
        case 'O':
            settings.control.set |= PARENB | PARODD;
            settings.input.set |= INPCK;
            break;
        case 'e':
        case 'E':
            settings.control.set |= PARENB;
            settings.input.set |= INPCK;
            break;
        default:
            return "mytty: Unsupported parity\n";
    }
    switch (stopBits) {
        case 1:
            break;
        case 2:
            settings.control.set |= CSTOPB;
            break;
        default:
            return "mytty: Unsupported stop bits\n";
    }
    return nullptr;
}

}  // namespace

int SetupSerial(int fd, int dataBits, int stopBits, char parity, int baudRate) {
    common::SerialLine line;
    if (!line.read(fd)) {
        perror("mytty: SetupSerial 1");
        return 0;
    }
    // Every flag word starts empty: raw, no translation, echo or signals. The line keeps its own speed unless a
    // supported one is asked for.
    common::SerialSettings settings;
    settings.input.clear = common::kAllFlags;
    settings.output.clear = common::kAllFlags;
    settings.control = {common::kAllFlags, CRTSCTS | CLOCAL | CREAD};
    settings.local.clear = common::kAllFlags;
    settings.waitTenths = 150;
    settings.minBytes = 0;
    if (const char* unsupported = addFrame(settings, dataBits, stopBits, parity); unsupported != nullptr) {
        fputs(unsupported, stderr);
        return 0;
    }
    for (const Speed& s : kSpeeds) {
        if (s.rate == baudRate) {
            settings.speed = s.constant;
        }
    }
    line.change(settings);
    if (!line.write(fd)) {
        perror("mytty: SetupSerial 3");
        return 0;
    }
    return 1;
}

}  // namespace qv_dump
