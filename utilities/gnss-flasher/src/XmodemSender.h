#pragma once
// XMODEM-1K sender, as the receiver's boot ROM and loader take it: 1029-byte blocks of STX, block number, its
// complement, 1024 data bytes (the last chunk padded with 0x1A) and a CRC-16/XMODEM, high byte first. The
// receiver starts the transfer with 'C', answers each block with ACK or NAK, and the file ends with EOT.
//
// Single thread; prints the progress line on standard output at every write.

#include <cstddef>
#include <cstdint>

namespace gnss_flasher {

class SerialPort;

inline constexpr size_t kXmodemData = 1024;
inline constexpr size_t kXmodemBlock = 3 + kXmodemData + 2;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kStart = 'C';
inline constexpr uint8_t kPad = 0x1A;
/// How many NAKs, and how many other unexpected bytes, one block may draw.
inline constexpr int kXmodemMaxRetries = 10000;
/// How often a receiver may ask for block 1 again ('C') before it has acknowledged it: one that keeps doing
/// so never takes the file. After that acknowledgement a 'C' is a stray byte like any other: starting over
/// would send block 1 again, and past block 256 the 8-bit numbers wrap, so a receiver that takes blocks by
/// number would store old data as new.
inline constexpr int kXmodemMaxRestarts = 10;
/// How many answers other than ACK the EOT may draw: a NAK to the first one is common, a receiver that goes
/// on answering otherwise has not taken the file.
inline constexpr int kXmodemMaxEotAnswers = 10;
/// A receiver that stays silent this long during a transfer is gone.
inline constexpr int kXmodemSilenceMs = 30000;

/// The block on the wire for block number `number` and up to 1024 data bytes.
void xmodemBlock(uint32_t number, const uint8_t* data, size_t length, uint8_t (&block)[kXmodemBlock]);

/// Sends the open file `fd` of `size` bytes from its current offset. Returns 0 or a Status.
int xmodemSend(SerialPort& port, int fd, size_t size);

}  // namespace gnss_flasher
