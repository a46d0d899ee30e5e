#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_parser.h"

namespace elog {
namespace {

/// Records what the parser reports, as "head <id> <len>", "end <id>" and the payload byte count.
class Recorder final : public ParseSink {
public:
    void onHead(const identify_state& s) override {
        events.push_back("head " + std::to_string(s.msg_id) + " " + std::to_string(s.m_nLoadLen));
    }
    void onPayload(std::span<const uint8_t> bytes) override { payload += bytes.size(); }
    void onEnd(const identify_state& s) override { events.push_back("end " + std::to_string(s.msg_id)); }
    std::vector<std::string> events;
    size_t payload = 0;
};

// Heads are built in a fixed array and then widened, which keeps GCC's null-dereference analysis quiet.
std::vector<uint8_t> hlsMessage(uint32_t id, size_t total) {
    uint8_t head[26] = {0xF3, 0x64, static_cast<uint8_t>((total - 2) >> 8), static_cast<uint8_t>(total - 2), 0, 2};
    head[18] = static_cast<uint8_t>(id >> 24);
    head[19] = static_cast<uint8_t>(id >> 16);
    head[20] = static_cast<uint8_t>(id >> 8);
    head[21] = static_cast<uint8_t>(id);
    std::vector<uint8_t> m(std::begin(head), std::end(head));
    m.resize(std::max(total, sizeof(head)));
    return m;
}

std::vector<uint8_t> phyMessage(uint32_t id, uint16_t words) {
    uint8_t head[24] = {0xF4, 0x64, 0xF3, 0x64, static_cast<uint8_t>(words), static_cast<uint8_t>(words >> 8)};
    for (size_t i = 0; i < 4; ++i) {
        head[16 + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    std::vector<uint8_t> m(std::begin(head), std::end(head));
    m.resize(sizeof(head) + 2 * static_cast<size_t>(words));
    return m;
}

void parse(identify_state& s, Family f, const std::vector<uint8_t>& data, Recorder& r) {
    parseBlock(s, f, 2, 1, data, r);
}

TEST(StreamParser, HlsHeadSplitOverTwoReadsIsRecognisedAtItsLastHeadByte) {
    identify_state s = makeIdentifyState(Family::Hls);
    Recorder r;
    const std::vector<uint8_t> m = hlsMessage(12027, 30);
    parse(s, Family::Hls, {m.begin(), m.begin() + 10}, r);
    EXPECT_TRUE(r.events.empty());
    parse(s, Family::Hls, {m.begin() + 10, m.begin() + 26}, r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"head 12027 30"}));
    parse(s, Family::Hls, {m.begin() + 26, m.end()}, r);
    EXPECT_EQ(r.events.back(), "end 12027");
    EXPECT_EQ(r.payload, 4u);
}

TEST(StreamParser, SkippedBytesBeforeASyncCountAsOneIdentifyError) {
    identify_state s = makeIdentifyState(Family::Hls);
    Recorder r;
    std::vector<uint8_t> block = {0x00, 0x00};
    const std::vector<uint8_t> m = hlsMessage(12086, 26);
    block.insert(block.end(), m.begin(), m.end());
    parse(s, Family::Hls, block, r);
    EXPECT_EQ(s.IdentifyErrCount, 1u);
    EXPECT_EQ(r.events, (std::vector<std::string>{"head 12086 26", "end 12086"}));
}

TEST(StreamParser, PfWrongSecondByteResynchronisesAtThatByte) {
    identify_state s = makeIdentifyState(Family::Pf);
    Recorder r;
    // B9 02 is no head; the walk restarts at 02, then finds the real head that follows.
    parse(s, Family::Pf, {0xB9, 0x02, 0xB9, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00}, r);
    EXPECT_EQ(s.IdentifyErrCount, 2u);  // the wrong second byte, then the skipped byte before the next sync
    EXPECT_EQ(r.events, (std::vector<std::string>{"head 20 9", "end 20"}));
}

// Messages that end with their head end at once, not with the next block: the modem may send nothing more.
TEST(StreamParser, MessagesEndingAtTheirHeadEndAtOnce) {
    struct Case {
        const char* what;
        Family family;
        std::vector<uint8_t> bytes;
        std::string end;
    };
    std::vector<uint8_t> shortHls = hlsMessage(12086, 26);
    shortHls[2] = 0;
    shortHls[3] = 4;  // claims 6 bytes in all, less than its own head
    const Case cases[] = {
        {"PHY with no words", Family::Phy, phyMessage(0x80000005, 0), "end 2147483653"},
        {"PF with no payload", Family::Pf, {0xB9, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00}, "end 20"},
        {"HLS shorter than its head", Family::Hls, shortHls, "end 12086"},
    };
    for (const Case& c : cases) {
        identify_state s = makeIdentifyState(c.family);
        Recorder r;
        parse(s, c.family, c.bytes, r);
        ASSERT_EQ(r.events.size(), 2u) << c.what;
        EXPECT_EQ(r.events[1], c.end) << c.what;
        EXPECT_EQ(s.phase, kHunting) << c.what;
    }
}

TEST(StreamParser, BackToBackMessagesInOneBlockAreEachReported) {
    identify_state s = makeIdentifyState(Family::Phy);
    Recorder r;
    std::vector<uint8_t> block = phyMessage(0x80000004, 2);
    const std::vector<uint8_t> second = phyMessage(0x80820007, 3);
    block.insert(block.end(), second.begin(), second.end());
    parse(s, Family::Phy, block, r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"head 2147483652 28", "end 2147483652", "head 2156003335 30",
                                                  "end 2156003335"}));
    EXPECT_EQ(s.IdentifyErrCount, 0u);
}

TEST(StreamParser, AMessageSplitOverManyOneByteBlocksIsFollowed) {
    identify_state s = makeIdentifyState(Family::Pf);
    Recorder r;
    const std::vector<uint8_t> m = {0xB9, 0x01, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
    for (const uint8_t b : m) {
        parse(s, Family::Pf, {b}, r);
    }
    EXPECT_EQ(r.events, (std::vector<std::string>{"head 26 12", "end 26"}));
    EXPECT_EQ(r.payload, 3u);
}

}  // namespace
}  // namespace elog
