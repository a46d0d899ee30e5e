// The save thread's side of the dump conversation, driven pass by pass: bytes go into the ring as the modem
// would send them, frames come out of a socket pair that stands in for the dump device.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DumpConversation.h"
#include "common/FileIo.h"

namespace qv_dump {
namespace {

namespace fs = std::filesystem;
using collector::PassResult;

class DumpConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(kFolder);
        fs::create_directories(kFolder);
        config.subPath = kFolder;
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        device.reset(fds[0]);
        peer.reset(fds[1]);
        ASSERT_EQ(initializeRingBuf(&ring, 131072), 0);
        modem.reset(::open(kModem, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::vector<uint8_t> memory(4096);
        for (size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<uint8_t>(i * 13);
        }
        ASSERT_EQ(common::writeAll(modem.get(), memory), 0);
        conversation = std::make_unique<DumpConversation>(
            config, modem.get(),
            ConversationHooks{
                [this](std::span<const uint8_t> frame) { return common::writeAll(device.get(), frame) == 0; },
                [] { return true; }, [this] { ++announced; }, [this] { ++rearmed; }});
    }
    void TearDown() override { destroyRingBuf(&ring); }

    void put(std::vector<uint8_t> bytes) {
        ASSERT_EQ(writeRingBuf(&ring, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    void put(const std::string& text) { put(std::vector<uint8_t>(text.begin(), text.end())); }

    /// Passes until the conversation waits for data or ends; the last result.
    PassResult settle() {
        for (int i = 0; i < 1000; ++i) {
            const collector::Pass p = conversation->pass(ring);
            if (p.result != PassResult::Progress) {
                return p.result;
            }
        }
        ADD_FAILURE() << "no rest after 1000 passes";
        return PassResult::Failed;
    }

    /// The frame codes the device received so far (by type and sub-type).
    std::vector<int> sentCodes() {
        std::vector<int> codes;
        uint8_t head[kFrameHeadSize];
        fcntl(peer.get(), F_SETFL, O_NONBLOCK);
        while (::read(peer.get(), head, sizeof(head)) == static_cast<ssize_t>(sizeof(head))) {
            codes.push_back(head[2] * 16 + head[5]);
        }
        return codes;
    }

    static std::vector<uint8_t> frameOf(uint8_t type, uint8_t sub, uint32_t len) {
        return {'M',
                'E',
                type,
                0,
                0,
                sub,
                static_cast<uint8_t>(len),
                static_cast<uint8_t>(len >> 8),
                static_cast<uint8_t>(len >> 16),
                static_cast<uint8_t>(len >> 24)};
    }
    static std::vector<uint8_t> dumpResponse(uint8_t blockType, const char* name, uint32_t addr, uint32_t size) {
        std::vector<uint8_t> v = {'M', 'E', 4, 0, 0, 1, 0, 0, 0, 20, blockType, 0, 0, 0};
        std::string n(name);
        n.resize(8, '\0');
        v.insert(v.end(), n.begin(), n.end());
        for (const uint32_t x : {addr, size}) {
            v.insert(v.end(), {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                               static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)});
        }
        return v;
    }
    std::string fileText(const std::string& name) {
        std::string out;
        EXPECT_EQ(common::readFile(std::string(kFolder) + "/" + name, out), 0) << name;
        return out;
    }

    static constexpr const char* kFolder = "/tmp/dump-conversation";
    static constexpr const char* kModem = "/tmp/dump-conversation-modem";
    static constexpr int kAckCode = 3 * 16;
    DumpConfig config;
    common::UniqueFd device, peer, modem;
    RingBuf ring;
    std::unique_ptr<DumpConversation> conversation;
    int announced = 0;
    int rearmed = 0;
};

TEST_F(DumpConversationTest, TheExceptionTextAfterLeadingBytesNamesTheInfoFile) {
    put("xx");
    put(frameOf(4, 2, 5));
    EXPECT_EQ(settle(), PassResult::NeedData);
    EXPECT_EQ(conversation->phase(), kExceptionText);
    put("abc:d");
    EXPECT_EQ(settle(), PassResult::NeedData);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(fileText("abc_d"), "abc:d");
    EXPECT_EQ(sentCodes(), std::vector<int>{0 * 16 + 1});  // the dump request
}

TEST_F(DumpConversationTest, OnlyTheFirst512BytesOfALongTextAreKept) {
    put(frameOf(4, 2, 600));
    put(std::string(600, 't'));
    settle();
    EXPECT_EQ(conversation->exceptionText(), std::string(512, 't'));
    EXPECT_EQ(conversation->phase(), kWaitHead);
}

TEST_F(DumpConversationTest, AHeadSplitBetweenArrivalsIsDecodedWhole) {
    const auto head = frameOf(4, 2, 1);
    put(std::vector<uint8_t>(head.begin(), head.begin() + 4));
    EXPECT_EQ(settle(), PassResult::NeedData);
    put(std::vector<uint8_t>(head.begin() + 4, head.end()));
    put("q");
    settle();
    EXPECT_EQ(conversation->exceptionText(), "q");
}

TEST_F(DumpConversationTest, FramesThatTheModemNeverSendsEndTheConversation) {
    for (const auto& [type, sub] : {std::pair<uint8_t, uint8_t>{5, 1}, {0, 2}, {3, 0}, {9, 9}}) {
        SetUp();
        put(frameOf(type, sub, 0));
        EXPECT_EQ(settle(), PassResult::Failed) << int{type} << "/" << int{sub};
    }
}

TEST_F(DumpConversationTest, AStreamedBlockIsAckedPerPieceAndAnEmptyOneCompletesAtOnce) {
    put(dumpResponse(0x80, "ARM9", 0x20000, 10000));
    EXPECT_EQ(settle(), PassResult::NeedData);
    put(std::vector<uint8_t>(10000, 0x5A));
    settle();
    // Start, the pieces of 4096 and 4096 before the last, completion.
    EXPECT_EQ(sentCodes(), (std::vector<int>{kAckCode, kAckCode, kAckCode, kAckCode}));
    EXPECT_EQ(fileText("ARM9_DUMP_0x00020000.bin"), std::string(10000, 'Z'));

    put(dumpResponse(0x80, "E", 0, 0));
    EXPECT_EQ(settle(), PassResult::NeedData);
    EXPECT_EQ(sentCodes(), (std::vector<int>{kAckCode, kAckCode}));
    EXPECT_EQ(conversation->phase(), kWaitHead);
}

TEST_F(DumpConversationTest, ADirectBlockFileHoldsExactlyTheBlock) {
    put(dumpResponse(0x00, "D", 100, 1000));
    settle();
    std::string memory;
    ASSERT_EQ(common::readFile(kModem, memory), 0);
    EXPECT_EQ(fileText("D_DUMP_0x00000064.bin"), memory.substr(100, 1000));
    EXPECT_EQ(rearmed, 1);
    EXPECT_EQ(sentCodes(), std::vector<int>{kAckCode});

    // Past the end of the modem's memory nothing comes: a failure, not a read without end.
    put(dumpResponse(0x00, "P", 4000, 1000));
    EXPECT_EQ(settle(), PassResult::Failed);
}

TEST_F(DumpConversationTest, TheDumpEndsOnCompletionOrAfterTheResetThatFollowsIt) {
    put(frameOf(2, 1, 0));
    EXPECT_EQ(settle(), PassResult::Done);

    SetUp();
    config.resetEnable = 1;
    put(frameOf(2, 1, 0));
    EXPECT_EQ(settle(), PassResult::NeedData);
    EXPECT_EQ(sentCodes(), std::vector<int>{0});  // the reset request
    put(frameOf(4, 0, 0));
    EXPECT_EQ(settle(), PassResult::Done);
}

}  // namespace
}  // namespace qv_dump
