#include "SerialSetup.h"

#include <termios.h>

#include <cstdio>

namespace qv_dump {

namespace {

struct Speed {
    int rate;
    speed_t constant;
};
constexpr Speed kSpeeds[] = {{460800, B460800}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                             {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300}};

}  // namespace

int SetupSerial(int fd, int dataBits, int stopBits, char parity, int baudRate) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        perror("mytty: SetupSerial 1");
        return 0;
    }
    // Clearing the control flags clears the speed with them: the line's own speed is put back below unless a
    // supported one is asked for (a speed of 0 would hang the line up).
    const speed_t lineIn = cfgetispeed(&tio);
    const speed_t lineOut = cfgetospeed(&tio);
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_cflag = 0;
    tio.c_lflag = 0;
    switch (dataBits) {
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            fprintf(stderr, "mytty: Unsupported data size\n");
            return 0;
    }
    switch (parity) {
        case 'n':
        case 'N':
        case 's':
        case 'S':
            break;
        case 'o':
        case 'O':
            tio.c_cflag |= PARENB | PARODD;
            tio.c_iflag |= INPCK;
            break;
        case 'e':
        case 'E':
            tio.c_cflag |= PARENB;
            tio.c_iflag |= INPCK;
            break;
        default:
            fprintf(stderr, "mytty: Unsupported parity\n");
            return 0;
    }
    switch (stopBits) {
        case 1:
            break;
        case 2:
            tio.c_cflag |= CSTOPB;
            break;
        default:
            fprintf(stderr, "mytty: Unsupported stop bits\n");
            return 0;
    }
    tio.c_cflag |= CRTSCTS | CLOCAL | CREAD;
    tio.c_cc[VTIME] = 150;
    tio.c_cc[VMIN] = 0;
    speed_t in = lineIn;
    speed_t out = lineOut;
    for (const Speed& s : kSpeeds) {
        if (s.rate == baudRate) {
            in = out = s.constant;
        }
    }
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        perror("mytty: SetupSerial 3");
        return 0;
    }
    return 1;
}

}  // namespace qv_dump
