#pragma once
// Terminal settings of a serial dump device: raw, hardware flow control, reads that give up after 15 s.

namespace qv_dump {

/// Applies data bits (7, 8), stop bits (1, 2), parity ('N', 'O', 'E', 'S', either case) and speed to `fd`.
/// The speeds 460800, 38400, 19200, 9600, 4800, 2400, 1200 and 300 are set; any other keeps the line's speed.
/// 1 on success, 0 on failure.
int SetupSerial(int fd, int dataBits, int stopBits, char parity, int baudRate);

}  // namespace qv_dump
