#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FxtTestUtil.h"
#include "fxt_msg.h"

namespace {

using fxt_test::buffer;
using fxt_test::hex;

TEST(FxtMsg, ReadersTakeDefaultsForWhatIsMissingOrCut) {
    struct Case {
        const char* name;
        const char* msg;
        int32_t int1;     // fxt_msg_get_int(1)
        int32_t switch1;  // fxt_msg_get_switch(1)
    };
    const Case cases[] = {
        {"no payload", "0600BB090000", 0, 1},
        {"int of one byte", "0C00BB090600EE0101010005", 5, 5},
        {"switch of one zero byte", "0C00BB090600EE0101010000", 0, 0},
        {"int of six bytes takes four", "1100BB090B00EE01010600010203040506", 0x04030201, 0x04030201},
        {"head that is not EE ends the walk", "1400BB090E00EF0201010007EE01010100090000", 0, 1},
        {"atom running past what arrived", "0E00BB090800EE01010400AABB", 0, 1},
        {"payload length beyond the bytes", "0600BBFFFF00", 0, 1},
        {"shorter than a head", "0600", 0, 1},
    };
    for (const Case& c : cases) {
        const auto bytes = hex(c.msg);
        EXPECT_EQ(fxt_msg_get_int(bytes, 1), c.int1) << c.name;
        EXPECT_EQ(fxt_msg_get_switch(bytes, 1), c.switch1) << c.name;
    }
}

TEST(FxtMsg, StringsAndBytesAreCutToTheirBuffers) {
    // Atom 2 holds the string "abcd", atom 3 the bytes 01 02 03.
    const auto msg = hex("1700BB091100EE0202040061626364EE03030300010203");
    char text[8];
    EXPECT_EQ(fxt_msg_get_string(msg, 2, nullptr, 0), 5u);
    EXPECT_EQ(fxt_msg_get_string(msg, 2, text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(fxt_msg_get_string(msg, 2, text, sizeof(text)), 4u);
    EXPECT_STREQ(text, "abcd");
    uint8_t bytes[2] = {0xFF, 0xFF};
    EXPECT_EQ(fxt_msg_get_bytes(msg, 3, bytes, 0), 3u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(fxt_msg_get_bytes(msg, 3, bytes, 2), 2u);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(fxt_msg_get_string(msg, 9, text, sizeof(text)), 0u);
}

TEST(FxtMsg, BuildersAppendInOrderAndRefuseWhatDoesNotFit) {
    fxt_buffer_st b{};
    fxt_msg_init(&b, 0x30);
    ASSERT_EQ(fxt_msg_add_int(&b, 1, 0), 0);
    const uint8_t data[] = {0xAB, 0xCD};
    ASSERT_EQ(fxt_msg_add_bytes(&b, 4, data, sizeof(data)), 0);
    const auto expected = hex("1600BB301000EE0101040000000000EE04030200ABCD");
    EXPECT_EQ(std::vector<uint8_t>(b.m_buf_a, b.m_buf_a + fxt_msg_get_total_len(b.m_buf_a)), expected);

    std::vector<uint8_t> big(FXT_BUF_SIZE - 0x16 - FXT_ATOM_HEAD_SIZE + 1);
    EXPECT_EQ(fxt_msg_add_bytes(&b, 5, big.data(), big.size()), FXT_ERR_FORMAT);
    EXPECT_EQ(fxt_msg_get_total_len(b.m_buf_a), 0x16);
    EXPECT_EQ(fxt_msg_add_bytes(&b, 5, big.data(), big.size() - 1), 0);
    EXPECT_EQ(fxt_msg_get_total_len(b.m_buf_a), FXT_BUF_SIZE);
    // A full message cannot be framed: the frame would pass the buffer.
    EXPECT_EQ(fxt_convert_app_2_pc(&b), FXT_ERR_FORMAT);
}

TEST(FxtMsg, FramesWrapAndStrip) {
    fxt_buffer_st b{};
    fxt_msg_init(&b, 177);
    fxt_msg_add_int(&b, 1, 0);
    ASSERT_EQ(fxt_convert_app_2_pc(&b), 0);
    EXPECT_EQ(std::vector<uint8_t>(b.m_buf_a, b.m_buf_a + b.m_buf_len),
              hex("AABBCCDD17000000020000000F00BBB10900EE010104000000000053C1E4B1"));

    fxt_buffer_st rx = buffer(hex("AABBCCDD0E000000020000000600BBB00000AF7CACF7"));
    ASSERT_EQ(fxt_convert_pc_2_app(&rx), 0);
    EXPECT_EQ(rx.m_buf_len, 6u);
    EXPECT_EQ(fxt_msg_get_cmd(fxt_msg_view(rx)), 0xB0);

    fxt_buffer_st wrongCheck = buffer(hex("AABBCCDD0900000002000000FF00000000"));
    EXPECT_EQ(fxt_convert_pc_2_app(&wrongCheck), 0) << "the check value is not examined";
    EXPECT_EQ(wrongCheck.m_buf_len, 1u);

    fxt_buffer_st sixteen = buffer(hex("AABBCCDD080000000202000000000000"));
    EXPECT_EQ(fxt_convert_pc_2_app(&sixteen), FXT_ERR_FORMAT);
    fxt_buffer_st cut = buffer(hex("AABBCCDD0E000000020000000600BBB0"));  // first part of a frame
    EXPECT_EQ(fxt_convert_pc_2_app(&cut), FXT_ERR_FORMAT);
    fxt_buffer_st notMagic = buffer(hex("AABBCCDE0E000000020000000600BBB00000AF7CACF7"));
    EXPECT_EQ(fxt_convert_pc_2_app(&notMagic), FXT_ERR_FORMAT);
}

TEST(FxtMsg, CheckValueAndPreResponse) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(fxt_pc_frame_crc32(abc, 3), 0xB37F2436u);
    EXPECT_EQ(fxt_pc_frame_crc32(fxt_pre_rsp, 12), 0x1DEE4A76u);
    EXPECT_EQ(fxt_rsp_id(255), 0);
}

TEST(FxtMsg, CommandNames) {
    EXPECT_STREQ(fxt_cmd_name(45), "FXT_VERSION_CMD");
    EXPECT_STREQ(fxt_cmd_name(46), "FXT_VERSION_RSPCMD");
    EXPECT_STREQ(fxt_cmd_name(43), "FXT_KEYVALUE_CMD");
    EXPECT_STREQ(fxt_cmd_name(44), "(undefined)");
    EXPECT_STREQ(fxt_cmd_name(204), "CELL_RECIEVE_RSPDATA");
    EXPECT_STREQ(fxt_cmd_name(221), "FXT_DSP_TRANSPARENT_CONTROL_INDCMD");
    EXPECT_STREQ(fxt_cmd_name(230), "(undefined)");
    EXPECT_STREQ(fxt_cmd_name(0), "FXT_NONE_CMD");
    EXPECT_STREQ(fxt_cmd_name(241), "FXT_ENTER_IDLE_RSPCMD");
}

}  // namespace
