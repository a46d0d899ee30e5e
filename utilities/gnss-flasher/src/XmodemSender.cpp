/*
 * Sends a file as numbered blocks, driven by the answer bytes of the receiver. Transfer holds one
 * chunk of the file at a time: run() sends it again on NAK and reads the next one on ACK, then
 * finish() repeats EOT until that is acknowledged. Nothing is sent before the receiver's first
 * 'C'. Separate counters bound silence, NAKs, restarts and stray bytes, so that a receiver that
 * never moves on still ends the run.
 */
#include "XmodemSender.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Crc16.h"
#include "SerialPort.h"
#include "Status.h"

namespace gnss_flasher {

namespace {

// One wait for an answer, and also the step in which run() counts silence: 30000 empty waits make
// up kXmodemSilenceMs.
constexpr int kAnswerTimeoutMs = 1;
constexpr int kEotAckTimeoutMs = 10;

/// Up to 1024 bytes of the file; fewer only at its end.
ssize_t readChunk(int fd, uint8_t* out) {
    size_t done = 0;
    // A single read() may return less than asked for. The loop goes on to the end of the file,
    // because run() takes a chunk below 1024 bytes as the last one.
    while (done < kXmodemData) {
        const ssize_t n = ::read(fd, out + done, kXmodemData - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The state of one transfer, used for a single run(). It borrows the port and the descriptor and
// closes neither.
class Transfer {
public:
    // The size is rounded up to whole blocks, as the padding is sent too: 2058 bytes give 3081 /
    // 1024 = 3 blocks, so mTotal is 3072. It serves the progress line only; the end of the
    // transfer comes from the file itself.
    Transfer(SerialPort& port, int fd, size_t size)
        : mPort(port), mFd(fd), mTotal((size + kXmodemData - 1) / kXmodemData * kXmodemData) {}

    int run();

private:
    int write(std::span<const uint8_t> bytes) {
        const int status = mPort.write(bytes);
        const size_t sent = size_t{mNumber} * kXmodemData;
        printf("\rdata_size: %8zu==========>send_size:%8zu========>progress: %zu%%", mTotal, sent,
               mTotal == 0 ? 100 : sent * 100 / mTotal);
        fflush(stdout);
        return status;
    }
    // Builds the block anew from mChunk and mNumber, so a repeat carries the same bytes as long as
    // neither has changed.
    int sendBlock() {
        uint8_t block[kXmodemBlock];
        xmodemBlock(mNumber, mChunk, static_cast<size_t>(mChunkLength), block);
        mSent = true;
        return write(block);
    }
    int finish();

    SerialPort& mPort;
    int mFd;
    size_t mTotal;
    uint8_t mChunk[kXmodemData] = {};
    ssize_t mChunkLength = 0;
    // Zero until the first 'C', then counted from 1 in full width; xmodemBlock() cuts it to eight
    // bits for the wire.
    uint32_t mNumber = 0;
    bool mSent = false;
    bool mAcknowledged = false;  // block 1 was: the receiver has started for good
};

int Transfer::run() {
    mChunkLength = readChunk(mFd, mChunk);
    if (mChunkLength < 0) {
        return STATUS_SHORT_WRITE;
    }
    int naks = 0;
    int others = 0;
    int restarts = 0;
    int silentMs = 0;
    for (;;) {
        uint8_t answer = 0;
        const ssize_t n = mPort.read(std::span(&answer, 1), kAnswerTimeoutMs);
        if (n < 0) {
            return STATUS_XMODEM_SILENT;
        }
        // A zero byte is counted as silence, so a line that delivers nothing but zeros still runs
        // into the limit.
        if (n == 0 || answer == 0) {
            silentMs += kAnswerTimeoutMs;
            if (silentMs >= kXmodemSilenceMs) {
                return STATUS_XMODEM_SILENT;
            }
            continue;
        }
        silentMs = 0;
        int status = 0;
        if (answer == kStart && !mAcknowledged) {
            // Its answers reset the silence count, so only this count ends a receiver that asks for ever.
            if (mSent && ++restarts > kXmodemMaxRestarts) {
                return STATUS_XMODEM_TOO_MANY_RESTARTS;
            }
            // mChunk still holds the first chunk here, since only an ACK reads on, so no seek in
            // the file is needed.
            mNumber = 1;
            status = sendBlock();
        } else if (answer == kNak) {
            if (!mSent) {
                continue;  // the receiver's idle NAKs before it asked for the CRC form
            }
            if (++naks > kXmodemMaxRetries) {
                return STATUS_XMODEM_TOO_MANY_NAKS;
            }
            status = sendBlock();
        } else if (answer == kAck) {
            if (!mSent) {
                continue;
            }
            mAcknowledged = true;
            // A short chunk was the last. An empty file takes this way too: one block of nothing
            // but padding, then EOT.
            if (mChunkLength < static_cast<ssize_t>(kXmodemData)) {
                return finish();
            }
            // A file that ends on a block boundary ends here, with EOT: a further block would repeat data.
            mChunkLength = readChunk(mFd, mChunk);
            if (mChunkLength <= 0) {
                return mChunkLength < 0 ? STATUS_SHORT_WRITE : finish();
            }
            ++mNumber;
            // The limits hold for each block, so a long file on a noisy line does not add them up.
            naks = 0;
            others = 0;
            status = sendBlock();
        } else if (++others > kXmodemMaxRetries) {
            return STATUS_XMODEM_TOO_MANY_OTHER;
        }
        if (status != 0) {
            return status;
        }
    }
}

// Sends EOT again after every wait that brings no ACK. Answers and silence have separate limits:
// the eleventh answer other than ACK ends the run, and so do 30 s of waits of 10 ms without a
// byte.
int Transfer::finish() {
    int silentMs = 0;
    int answers = 0;
    for (;;) {
        const uint8_t eot = kEot;
        if (const int status = write(std::span(&eot, 1)); status != 0) {
            return status;
        }
        uint8_t answer = 0;
        const ssize_t n = mPort.read(std::span(&answer, 1), kEotAckTimeoutMs);
        if (n < 0) {
            return STATUS_XMODEM_SILENT;
        }
        if (n == 1 && answer == kAck) {
            return STATUS_OK;
        }
        if (n == 1 && ++answers > kXmodemMaxEotAnswers) {
            return STATUS_XMODEM_EOT_REFUSED;
        }
        silentMs = n == 0 ? silentMs + kEotAckTimeoutMs : 0;
        if (silentMs >= kXmodemSilenceMs) {
            return STATUS_XMODEM_SILENT;
        }
    }
}

}  // namespace

// `length` must not exceed 1024, because the padding length is an unsigned subtraction. Block 257
// goes out as number 0x01 with complement 0xFE.
void xmodemBlock(uint32_t number, const uint8_t* data, size_t length, uint8_t (&block)[kXmodemBlock]) {
    block[0] = kStx;
    block[1] = static_cast<uint8_t>(number);
    block[2] = static_cast<uint8_t>(~number);
    std::memcpy(block + 3, data, length);
    std::memset(block + 3 + length, kPad, kXmodemData - length);
    // The CRC covers the 1024 data bytes with their padding, but not the three bytes before them,
    // so the padding must be in place first.
    const uint16_t crc = crc16Xmodem(std::span<const uint8_t>(block + 3, kXmodemData));
    block[3 + kXmodemData] = static_cast<uint8_t>(crc >> 8);
    block[4 + kXmodemData] = static_cast<uint8_t>(crc);
}

int xmodemSend(SerialPort& port, int fd, size_t size) {
    return Transfer(port, fd, size).run();
}

}  // namespace gnss_flasher
