#pragma once
// One flashing run of the GNSS receiver over an open, set-up port: reset (by command, else by the reset line),
// boot handshake, the loader by XMODEM-1K, the loader's menu, the firmware by XMODEM-1K, and the loader's
// reset item. The LED of the radio board shows the run.
//
// Single thread.

#include <string>
#include <string_view>

#include "SerialPort.h"

namespace gnss_flasher {

inline constexpr const char* kLedPath = "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led";
inline constexpr int kResetGpio = 75;
inline constexpr int kHandshakeBaud = 115200;

class Flasher {
public:
    Flasher(SerialPort& port, int downloadBaud, int workBaud) : mPort(port), mDownload(downloadBaud), mWork(workBaud) {}

    /// Runs every step on the open image files. Returns 0 or the Status of the first failing step; the port is
    /// back at the working rate and the LED shows the outcome either way.
    int flash(int loaderFd, size_t loaderSize, int firmwareFd, size_t firmwareSize);

    /// Waits for `text` in what the receiver sends, keeping the last `keep` bytes of each read for the next.
    int waitForText(std::string_view text, size_t keep);
    /// Resets the receiver by command. Returns 0 or -301/-302.
    int resetByCommand();
    /// The boot handshake: "M!T" until the boot ROM answers "YC".
    int handshake();
    /// Waits for the loader's '>' prompt and sends the menu item `choice`.
    int chooseMenuItem(std::string_view choice);

private:
    void resetByLine();
    int steps(int loaderFd, size_t loaderSize, int firmwareFd, size_t firmwareSize);

    SerialPort& mPort;
    int mDownload;
    int mWork;
};

}  // namespace gnss_flasher
