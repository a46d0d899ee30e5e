// The image check, the XMODEM-1K sender and the receiver dialogues of the flasher, each against a peer that
// the test plays on the other side of a pty.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Crc16.h"
#include "FirmwareImage.h"
#include "Flasher.h"
#include "SerialPort.h"
#include "Status.h"
#include "XmodemSender.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace gnss_flasher {
namespace {

// Writes the lowest byte first: 4000, which is 0x0FA0, is stored as A0 0F 00 00. The four bytes
// must already exist in `out`.
void putLe32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

/// An image of one block with a correct head.
std::vector<uint8_t> image(uint32_t bodyLength) {
    std::vector<uint8_t> bytes(kBlockHeadSize + bodyLength);
    uint32_t sum = 0;
    for (size_t i = 0; i < bodyLength; ++i) {
        bytes[kBlockHeadSize + i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Sums the body as little-endian 32-bit words, with the sum wrapping at 32 bits. For 4001
    // bytes the loop takes 1000 words and leaves the last byte out.
    for (size_t word = 0; word + 4 <= bodyLength; word += 4) {
        const uint8_t* p = &bytes[kBlockHeadSize + word];
        sum += static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    putLe32(bytes, kBodyLengthOffset, bodyLength);
    putLe32(bytes, kBodySumOffset, sum);
    // The CRC is taken over the head bytes before its own offset as they stand now, so it goes in
    // after length and sum. putLe32() stores the 16-bit value in four bytes, the upper two being
    // zero.
    putLe32(bytes, kHeadCrcOffset, crc16Xmodem(std::span(bytes).first(kHeadCrcOffset)));
    return bytes;
}

TEST(Crc16, MatchesTheXmodemCheckValue) {
    const std::string digits = "123456789";
    // The value also pins the start value of zero: the same polynomial started from 0xFFFF gives
    // 0x29B1 for these digits.
    EXPECT_EQ(crc16Xmodem(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0x31C3);
}

TEST(ImageCheck, TakesAGoodImageAndRefusesEachBrokenField) {
    EXPECT_EQ(checkImageBytes(image(4000)), IMAGE_OK);
    EXPECT_EQ(checkImageBytes(image(4001)), IMAGE_OK);  // a tail shorter than a word is not summed

    std::vector<uint8_t> crcHighBits = image(64);
    // The CRC field is four bytes wide but the CRC has only 16 bits, so a bit set in the upper
    // half must make the image fail even though the lower half is right.
    crcHighBits[kHeadCrcOffset + 2] = 0x01;
    EXPECT_EQ(checkImageBytes(crcHighBits), IMAGE_BAD_CRC);
    std::vector<uint8_t> head = image(64);
    // One bit of the head is flipped and the stored CRC left alone, so the two no longer agree.
    head[3] ^= 0x40;
    EXPECT_EQ(checkImageBytes(head), IMAGE_BAD_CRC);
    std::vector<uint8_t> body = image(64);
    // The head stays intact here, which gets the image past the CRC and leaves the sum to find the
    // changed byte.
    body[kBlockHeadSize + 10] ^= 0x01;
    EXPECT_EQ(checkImageBytes(body), IMAGE_BAD_SUM);
    std::vector<uint8_t> cut = image(64);
    // The head still announces 64 body bytes, but only 60 follow.
    cut.resize(kBlockHeadSize + 60);
    EXPECT_EQ(checkImageBytes(cut), IMAGE_READ_SHORT);
    EXPECT_EQ(checkImageBytes(std::vector<uint8_t>(20, 0)), IMAGE_READ_SHORT);
}

TEST(ImageCheck, ReadsTheFileWhole) {
    ASSERT_EQ(common::replaceFile("/tmp/image.pkg", image(5000), 0644), 0);
    EXPECT_EQ(checkImageFile("/tmp/image.pkg"), IMAGE_OK);
    // The test counts on no file of this name being there.
    EXPECT_EQ(checkImageFile("/tmp/missing.pkg"), IMAGE_OPEN_FAILED);
}

/// A pty: the flasher's port on one side, the test's receiver on the other.
class PtyTest : public ::testing::Test {
protected:
    // Makes the pair, sets it raw and then opens the slave by its name through SerialPort, so that
    // the flasher's own open() and setup() are run in every test of this fixture.
    void SetUp() override {
        int master = -1;
        int slave = -1;
        char name[64];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        mMaster.reset(master);
        mSlave.reset(slave);  // held, so that the master never sees a hang-up
        // In its default mode a pty echoes input and translates line ends, which would alter
        // binary blocks and send bytes back to the peer.
        termios raw{};
        ::tcgetattr(master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master, TCSANOW, &raw);
        ASSERT_EQ(mPort.open(name), 0);
        ASSERT_EQ(mPort.setup(), 0);
    }
    // A std::thread that is destroyed while still joinable ends the whole program, so the peer is
    // joined here even when a test returned early from a failed ASSERT.
    void TearDown() override { joinPeer(); }

    // The ASSERT leaves only this helper when it fails; the peer that called it goes on.
    void send(std::string_view bytes) { ASSERT_EQ(common::writeAll(mMaster.get(), bytes), 0); }
    void sendByte(uint8_t byte) { send(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

    /// Exactly `count` bytes from the flasher, or fewer when it stays silent for 10 s.
    std::vector<uint8_t> receive(size_t count) {
        std::vector<uint8_t> out;
        while (out.size() < count) {
            pollfd ready{mMaster.get(), POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) {
                break;
            }
            uint8_t buffer[2048];
            // Asks for no more than is still missing, so that bytes of the next block stay queued
            // for the next call.
            const ssize_t n = ::read(mMaster.get(), buffer, std::min(sizeof(buffer), count - out.size()));
            if (n <= 0) {
                break;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    /// The peer may use the test's locals: every test joins it (joinPeer) before they go.
    void startPeer(std::function<void()> peer) { mPeer = std::thread(std::move(peer)); }
    void joinPeer() {
        // After a join the thread is no longer joinable, so the second call from TearDown() does
        // nothing.
        if (mPeer.joinable()) {
            mPeer.join();
        }
    }

    common::UniqueFd mMaster;
    common::UniqueFd mSlave;
    SerialPort mPort;
    std::thread mPeer;
};

/// A file holding `bytes`, open for reading.
common::UniqueFd fileWith(const std::vector<uint8_t>& bytes) {
    // Every call replaces the same file, so tests that use it must not run at the same time.
    EXPECT_EQ(common::replaceFile("/tmp/xmodem.bin", bytes, 0644), 0);
    return common::UniqueFd(::open("/tmp/xmodem.bin", O_RDONLY | O_CLOEXEC));
}

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The values repeat after 256 bytes, so all full blocks of 1024 bytes have equal contents,
        // and the block number is what tells them apart in these tests.
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return bytes;
}

/// Checks one block as the receiver does and returns its data.
std::vector<uint8_t> blockData(const std::vector<uint8_t>& block, uint8_t number) {
    EXPECT_EQ(block.size(), kXmodemBlock);
    // EXPECT records a failure and goes on, so the size is tested again before the block is
    // indexed.
    if (block.size() != kXmodemBlock) {
        return {};
    }
    EXPECT_EQ(block[0], kStx);
    EXPECT_EQ(block[1], number);
    EXPECT_EQ(block[2], static_cast<uint8_t>(~number));
    const std::vector<uint8_t> data(block.begin() + 3, block.begin() + 3 + kXmodemData);
    const uint16_t crc = crc16Xmodem(data);
    EXPECT_EQ(block[3 + kXmodemData], crc >> 8);
    EXPECT_EQ(block[4 + kXmodemData], crc & 0xFF);
    return data;
}

TEST_F(PtyTest, XmodemSendsEveryBlockPadsTheLastAndEndsWithEot) {
    // 2058 bytes make three blocks: two full ones, and a third with 10 bytes of the file and 1014
    // of padding.
    const std::vector<uint8_t> file = pattern(2 * kXmodemData + 10);
    common::UniqueFd fd = fileWith(file);
    std::vector<uint8_t> received;
    startPeer([&] {
        sendByte(kNak);  // before the first 'C': ignored, nothing is sent
        // Gives the sender time to take the NAK by itself. A block sent in answer to it would
        // carry number 0 and fail the check for number 1 below.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendByte(kStart);
        received = blockData(receive(kXmodemBlock), 1);
        sendByte(kNak);  // the same block again
        EXPECT_EQ(blockData(receive(kXmodemBlock), 1), received);
        sendByte(kAck);
        // The ACK to block 3 is the one that brings the EOT, because that chunk was short.
        for (const uint8_t number : {uint8_t{2}, uint8_t{3}}) {
            const std::vector<uint8_t> data = blockData(receive(kXmodemBlock), number);
            received.insert(received.end(), data.begin(), data.end());
            sendByte(kAck);
        }
        EXPECT_EQ(receive(1), std::vector<uint8_t>{kEot});
        sendByte(kAck);
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_OK);
    // The peer fills `received` on its own thread, so it has to be finished before the checks
    // below read it.
    joinPeer();

    ASSERT_EQ(received.size(), 3 * kXmodemData);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), received.begin()));
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 2 * kXmodemData + 10, received.end()),
              std::vector<uint8_t>(kXmodemData - 10, kPad));
}

TEST_F(PtyTest, XmodemEndsAFileOfWholeBlocksWithoutARepeatedBlock) {
    // With exactly 1024 bytes the first chunk is full and does not show the end of the file. Only
    // the read after the ACK returns 0 and leads to EOT.
    const std::vector<uint8_t> file = pattern(kXmodemData);
    common::UniqueFd fd = fileWith(file);
    startPeer([&] {
        sendByte(kStart);
        EXPECT_EQ(blockData(receive(kXmodemBlock), 1), file);
        sendByte(kAck);
        EXPECT_EQ(receive(1), std::vector<uint8_t>{kEot});
        sendByte(kAck);
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_OK);
    joinPeer();
}

TEST_F(PtyTest, XmodemStartAfterTheFirstAckIsNoiseCountedWithTheOtherStrayBytes) {
    const std::vector<uint8_t> file = pattern(4 * kXmodemData);
    common::UniqueFd fd = fileWith(file);
    // The expected data of a block, counted from 1: data(2) is bytes 1024 to 2047 of the file.
    const auto data = [&](ptrdiff_t number) {
        constexpr auto kBlock = static_cast<ptrdiff_t>(kXmodemData);
        return std::vector<uint8_t>(file.begin() + (number - 1) * kBlock, file.begin() + number * kBlock);
    };
    startPeer([&] {
        sendByte(kStart);
        EXPECT_EQ(blockData(receive(kXmodemBlock), 1), data(1));
        sendByte(kStart);  // block 1 was not taken: the receiver asks again
        EXPECT_EQ(blockData(receive(kXmodemBlock), 1), data(1));
        sendByte(kAck);
        EXPECT_EQ(blockData(receive(kXmodemBlock), 2), data(2));
        // Starting over now would send block 1 again, which a receiver that takes blocks by number stores as
        // block 257 once the numbers wrap.
        sendByte(kStart);
        // This ACK is for block 2. It also sets the count of stray bytes back to zero, so the 'C'
        // before it does not count towards block 3.
        sendByte(kAck);
        EXPECT_EQ(blockData(receive(kXmodemBlock), 3), data(3));
        // Ten thousand stray bytes are still allowed for block 3, and the one after them ends the
        // run.
        send(std::string(kXmodemMaxRetries + 1, static_cast<char>(kStart)));
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_XMODEM_TOO_MANY_OTHER);
    joinPeer();
}

TEST_F(PtyTest, XmodemEndsARunWhoseEotIsNeverAcknowledged) {
    const std::vector<uint8_t> file = pattern(100);
    common::UniqueFd fd = fileWith(file);
    int eots = 0;
    startPeer([&] {
        sendByte(kStart);
        blockData(receive(kXmodemBlock), 1);
        sendByte(kAck);
        // A receiver that answers each EOT, but never with ACK; it gives up after a thousand.
        for (; eots < 1000 && receive(1) == std::vector<uint8_t>{kEot}; ++eots) {
            // Alternates 'C' and NAK, as finish() makes no difference between answers other than
            // ACK.
            sendByte(eots % 2 == 0 ? kStart : kNak);
        }
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_XMODEM_EOT_REFUSED);
    joinPeer();
    // Each answer is counted; one that came after the flasher's wait may have drawn one more EOT.
    EXPECT_GE(eots, kXmodemMaxEotAnswers + 1);
    // The run ends at the eleventh answer it counts. With at most one extra EOT for each of them,
    // the peer sees between 11 and 22.
    EXPECT_LE(eots, 2 * (kXmodemMaxEotAnswers + 1));
}

TEST_F(PtyTest, XmodemGivesUpAfterTenThousandNaks) {
    const std::vector<uint8_t> file = pattern(100);
    common::UniqueFd fd = fileWith(file);
    startPeer([&] {
        sendByte(kStart);
        // Sends 10001 NAKs: the first 10000 each draw the block again, and the last one ends the
        // transfer.
        for (int i = 0; i <= kXmodemMaxRetries; ++i) {
            if (receive(kXmodemBlock).size() != kXmodemBlock) {
                return;
            }
            sendByte(kNak);
        }
    });
    testing::internal::CaptureStdout();  // ten thousand progress lines
    const int status = xmodemSend(mPort, fd.get(), file.size());
    // The capture ends before the status is checked, as a failure message printed during it would
    // be swallowed.
    testing::internal::GetCapturedStdout();
    joinPeer();
    EXPECT_EQ(status, STATUS_XMODEM_TOO_MANY_NAKS);
}

TEST_F(PtyTest, XmodemTakesNoAckBeforeTheFirstBlockForOne) {
    // The whole file fits in one short chunk, so an ACK that was accepted too early would lead
    // directly to finish().
    const std::vector<uint8_t> file = pattern(100);
    common::UniqueFd fd = fileWith(file);
    startPeer([&] {
        // Nothing was sent yet: this acknowledges nothing and ends nothing (an EOT would come in place of the
        // block).
        sendByte(kAck);
        sendByte(kStart);
        blockData(receive(kXmodemBlock), 1);
        sendByte(kAck);
        EXPECT_EQ(receive(1), std::vector<uint8_t>{kEot});
        sendByte(kAck);
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_OK);
    joinPeer();
}

TEST_F(PtyTest, XmodemGivesUpOnAReceiverThatKeepsAskingForTheFirstBlock) {
    const std::vector<uint8_t> file = pattern(3 * kXmodemData);
    common::UniqueFd fd = fileWith(file);
    int blocks = 0;
    startPeer([&] {
        // Asks up to twelve times. The first 'C' and ten repeats each draw block 1, and the
        // twelfth passes the limit.
        for (int start = 0; start <= kXmodemMaxRestarts + 1; ++start) {
            sendByte(kStart);
            // No block comes for the twelfth 'C', so receive() gives up after 10 s of silence and
            // the peer leaves.
            if (receive(kXmodemBlock).size() != kXmodemBlock) {
                return;
            }
            ++blocks;
        }
    });
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_XMODEM_TOO_MANY_RESTARTS);
    joinPeer();
    EXPECT_EQ(blocks, kXmodemMaxRestarts + 1);  // the first start and ten more
}

TEST_F(PtyTest, XmodemGivesUpOnAReceiverSilentMidTransfer) {
    const std::vector<uint8_t> file = pattern(3 * kXmodemData);
    common::UniqueFd fd = fileWith(file);
    startPeer([&] {
        sendByte(kStart);
        blockData(receive(kXmodemBlock), 1);
        sendByte(kAck);
        blockData(receive(kXmodemBlock), 2);  // and then nothing
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(xmodemSend(mPort, fd.get(), file.size()), STATUS_XMODEM_SILENT);
    // The test really waits out the limit and so takes at least 30 seconds. Both ends of the pty
    // stay open meanwhile, so the sender meets silence and not a hang-up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kXmodemSilenceMs));
    joinPeer();
}

TEST_F(PtyTest, TextIsFoundAcrossReadsAndPastZeroBytes) {
    Flasher flasher(mPort, 460800, 460800);
    startPeer([&] {
        // The length is given because the text begins with zero bytes; without it the string would
        // end at the first one and be empty.
        send(std::string("\0\0junk response: O", 18));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send("K*1A\r\n");
    });
    // The awaited text is 13 bytes long, so keeping 13 is enough to hold the "response: O" of the
    // first read until the rest arrives.
    EXPECT_EQ(flasher.waitForText("response: OK*", 13), STATUS_OK);
    joinPeer();
    // Nothing more comes: a silent second is a failure of its own.
    EXPECT_EQ(flasher.waitForText("response: OK*", 13), STATUS_TEXT_SILENT);
}

TEST_F(PtyTest, ResetAsksForTheRunningStateThenResets) {
    Flasher flasher(mPort, 460800, 460800);
    startPeer([&] {
        EXPECT_EQ(receive(10), std::vector<uint8_t>({'u', 'n', 'l', 'o', 'g', 'a', 'l', 'l', '\r', '\n'}));
        // The reply goes out only after the whole first command is in, and the peer then expects
        // "reset" as the next bytes.
        send("<response: OK*2F\r\n");
        EXPECT_EQ(receive(7), std::vector<uint8_t>({'r', 'e', 's', 'e', 't', '\r', '\n'}));
        send("<response: OK*3E\r\n");
    });
    EXPECT_EQ(flasher.resetByCommand(), STATUS_OK);
    joinPeer();
}

TEST_F(PtyTest, HandshakeKnocksUntilTheBootRomAnswers) {
    Flasher flasher(mPort, 460800, 460800);
    startPeer([&] {
        // Sixty bytes are twenty knocks of three bytes, so the flasher has to keep knocking while
        // no answer comes.
        const std::vector<uint8_t> knocks = receive(3 * 20);
        EXPECT_EQ(std::string(knocks.begin(), knocks.begin() + 6), "M!TM!T");
        // The answer is split by a pause, so the handshake has to join "Y" and "C" from separate
        // reads.
        send("Y");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        send("C");
    });
    EXPECT_EQ(flasher.handshake(), STATUS_OK);
    joinPeer();
}

TEST_F(PtyTest, MenuItemIsSentAtThePrompt) {
    Flasher flasher(mPort, 460800, 460800);
    startPeer([&] {
        send("stale output");  // dropped while the port settles
        // The pause has to outlast the time the flasher spends dropping old output; a prompt sent
        // sooner would be dropped with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send("1. info\r\n2. download\r\n>");
        // The item arrives as the caller gave it, including the line end.
        EXPECT_EQ(receive(3), std::vector<uint8_t>({'2', '\r', '\n'}));
    });
    EXPECT_EQ(flasher.chooseMenuItem("2\r\n"), STATUS_OK);
    joinPeer();
}

}  // namespace
}  // namespace gnss_flasher
