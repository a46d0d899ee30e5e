#include "common/SerialLine.h"

#include <cstring>

namespace common {

namespace {

void applyFlags(tcflag_t& word, FlagChange change) {
    word &= ~change.clear;
    word |= change.set;
}

SerialStep setSpeeds(termios& settings, speed_t in, speed_t out) {
    if (::cfsetispeed(&settings, in) != 0) {
        return SerialStep::kInputSpeed;
    }
    if (::cfsetospeed(&settings, out) != 0) {
        return SerialStep::kOutputSpeed;
    }
    return SerialStep::kNone;
}

}  // namespace

const char* serialStepCall(SerialStep step) {
    switch (step) {
        case SerialStep::kRead:
            return "tcgetattr";
        case SerialStep::kInputSpeed:
            return "cfsetispeed";
        case SerialStep::kOutputSpeed:
            return "cfsetospeed";
        case SerialStep::kWrite:
            return "tcsetattr";
        case SerialStep::kNone:
            break;
    }
    return "";
}

bool SerialLine::read(int fd) {
    if (::tcgetattr(fd, &mRead) != 0) {
        return false;
    }
    mNext = mRead;
    return true;
}

SerialStep SerialLine::change(const SerialSettings& settings) {
    if (settings.raw) {
        ::cfmakeraw(&mNext);
    }
    applyFlags(mNext.c_iflag, settings.input);
    applyFlags(mNext.c_oflag, settings.output);
    applyFlags(mNext.c_cflag, settings.control);
    applyFlags(mNext.c_lflag, settings.local);
    if (settings.minBytes) {
        mNext.c_cc[VMIN] = *settings.minBytes;
    }
    if (settings.waitTenths) {
        mNext.c_cc[VTIME] = *settings.waitTenths;
    }
    if (settings.speed) {
        return setSpeeds(mNext, *settings.speed, *settings.speed);
    }
    if ((settings.control.clear & (CBAUD | CIBAUD)) != 0) {
        return setSpeeds(mNext, ::cfgetispeed(&mRead), ::cfgetospeed(&mRead));
    }
    return SerialStep::kNone;
}

bool SerialLine::changed() const {
    return std::memcmp(&mNext, &mRead, sizeof(mNext)) != 0;
}

bool SerialLine::write(int fd) const {
    return ::tcsetattr(fd, TCSANOW, &mNext) == 0;
}

SerialStep applySerialSettings(int fd, const SerialSettings& settings) {
    SerialLine line;
    if (!line.read(fd)) {
        return SerialStep::kRead;
    }
    if (const SerialStep refused = line.change(settings); refused != SerialStep::kNone) {
        return refused;
    }
    return line.write(fd) ? SerialStep::kNone : SerialStep::kWrite;
}

}  // namespace common
