#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "elog/elog_engine.h"
#include "elog/elog_messages.h"

namespace elog {
namespace {

std::vector<uint8_t> request(int channel, int kind, uint8_t result = 0) {
    std::array<uint8_t, 16> token{};
    for (size_t i = 0; i < token.size(); ++i) {
        token[i] = static_cast<uint8_t>(0xA0 + i);
    }
    std::vector<uint8_t> out(kMaxRequestLen);
    out.resize(buildRequest(channel, kind, token, result, out));
    return out;
}

TEST(ElogMessages, HlsAccessRequestCarriesItsLengthsAndTheToken) {
    const std::vector<uint8_t> m = request(ELOG_CHANNEL_HLS, MSG_TYPE_ACCESS_REQ);
    const std::vector<uint8_t> head = {0xF3, 0x64, 0x00, 0x30, 0x00, 0x02, 0x00, 0x00, 0x00, 0x2A,
                                       0xFF, 0x00, 0x09, 0x00, 0x00, 0x00, 0x32, 0xCA, 0x00, 0x00,
                                       0x2E, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x11, 0x02};
    ASSERT_EQ(m.size(), 50u);
    EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 30), head);
    EXPECT_EQ(m[30], 0xA0);
    EXPECT_EQ(m[45], 0xAF);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 46, m.end()), std::vector<uint8_t>(4, 0));
}

TEST(ElogMessages, PfRequestsAreTheirNineByteHeads) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(request(ELOG_CHANNEL_PFM, MSG_TYPE_ACCESS_REQ), (Bytes{0xB9, 0x01, 0x00, 0x00, 0x01, 0x0A, 0, 0, 0}));
    EXPECT_EQ(request(ELOG_CHANNEL_PF, MSG_TYPE_ACCESS_ACK), (Bytes{0xB9, 0x01, 0x00, 0x00, 0x00, 0x12, 0, 0, 0}));
    EXPECT_EQ(request(ELOG_CHANNEL_PFM, MSG_TYPE_RELEASE_REQ), (Bytes{0xB9, 0x01, 0x00, 0x00, 0x00, 0x0C, 0, 0, 0}));
}

TEST(ElogMessages, PhyReleaseIsA1152ByteGeneralRequest) {
    const std::vector<uint8_t> m = request(ELOG_CHANNEL_PHY1, MSG_TYPE_RELEASE_REQ);
    ASSERT_EQ(m.size(), 1152u);
    EXPECT_EQ(m[4], 0x34);
    EXPECT_EQ(m[5], 0x02);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 16, m.begin() + 20), (std::vector<uint8_t>{0x07, 0x00, 0x82, 0x80}));
    const std::vector<uint8_t> access = request(ELOG_CHANNEL_PHY0, MSG_TYPE_ACCESS_REQ);
    EXPECT_EQ(access[16], 0x06);
    EXPECT_EQ(access[24], 0x01);
}

TEST(ElogMessages, HlsOneByteRequestsAndTheKindsAFamilyLacks) {
    const std::vector<uint8_t> sleep = request(ELOG_CHANNEL_HLS, MSG_TYPE_SLEEP_ENABLE_REQ);
    ASSERT_EQ(sleep.size(), 33u);
    EXPECT_EQ(sleep[20], 0x2F);
    EXPECT_EQ(sleep[21], 0xC3);
    EXPECT_EQ(sleep[28], 1);
    EXPECT_EQ(request(ELOG_CHANNEL_HLS, MSG_TYPE_SLEEP_DISABLE_REQ)[28], 0);
    EXPECT_EQ(request(ELOG_CHANNEL_HLS, MSG_TYPE_ACCESS_IND, 7)[28], 7);
    EXPECT_TRUE(request(ELOG_CHANNEL_HLS, MSG_TYPE_ACCESS_ACK).empty());
    EXPECT_TRUE(request(ELOG_CHANNEL_PF, MSG_TYPE_SLEEP_ENABLE_REQ).empty());
    EXPECT_TRUE(request(ELOG_CHANNEL_PHY0, MSG_TYPE_ACCESS_IND).empty());
}

TEST(ElogMessages, ControlMessagesDifferOnlyInTheirSwitchBytes) {
    const auto printOn = hlsPrintMessage(true);
    const auto printOff = hlsPrintMessage(false);
    ASSERT_EQ(printOn.size(), 34u);
    EXPECT_EQ(printOn[29], 1);
    EXPECT_EQ(printOff[29], 0);
    const auto on = hlsExceptionReportMessage(true);
    const auto off = hlsExceptionReportMessage(false);
    ASSERT_EQ(on.size(), 223u);
    EXPECT_EQ(on[30], 0x3F);
    EXPECT_EQ(on[31], 0x3C);
    EXPECT_EQ(off[31], 0x00);
    // Module 01 (the 23rd entry) keeps level 50 either way; the last entry is DE; 4 zero bytes end it.
    EXPECT_EQ(on[30 + 3 * 22], 0x01);
    EXPECT_EQ(on[31 + 3 * 22], 0x50);
    EXPECT_EQ(off[31 + 3 * 22], 0x50);
    EXPECT_EQ(on[30 + 3 * 62], 0xDE);
    EXPECT_EQ(on[222], 0);
}

}  // namespace
}  // namespace elog
