#include <gtest/gtest.h>

#include "common/AtLogMask.h"

namespace {

TEST(AtLogMask, HidesPasswordsAndRadioIdsInCommandsAndReplies) {
    const std::pair<const char*, const char*> cases[] = {
        {"AT^DAPI=\"secret\"\r", "AT^DAPI=\"***\"\r"},
        {"\r\n^DAPI: \"secret\"\r\n\r\nOK\r\n", "\r\n^DAPI: \"***\"\r\n\r\nOK\r\n"},
        {"at^dpdil=\"0A1B\"\r", "at^dpdil=\"***\"\r"},
        {"\r\n^DAOCNDI: \"id-1\",1,15\r\n", "\r\n^DAOCNDI: \"***\",1,15\r\n"},
        {"AT^DAPI=\"unterminated", "AT^DAPI=\"***\""},
        {"AT+CFUN=1\r", "AT+CFUN=1\r"},
        {"AT^DRPC=,3,\"25\",4,1\r", "AT^DRPC=,3,\"25\",4,1\r"},
        // Without quotes, as a raw pass-through may write them or a modem may answer.
        {"at^dapi=secret", "at^dapi=***"},
        {"AT^DAPI=secret\r\nAT+CFUN=1\r\n", "AT^DAPI=***\r\nAT+CFUN=1\r\n"},
        {"^DAPI: secret", "^DAPI: ***"},
        {"^DPDIL:0A1B", "^DPDIL:***"},
        {"^DAOCNDI: id-1,1,f", "^DAOCNDI: ***,1,f"},
        {"AT^DAOCNDI=,1", "AT^DAOCNDI=,1"},
        // Queries carry no value.
        {"AT^DAPI?", "AT^DAPI?"},
        {"at^dapi=?", "at^dapi=?"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(common::maskAtText(in), out) << in;
    }
}

TEST(AtLogMask, OnlyTheSecretLineIsTouched) {
    EXPECT_EQ(common::maskAtText("AT^DAPI=\"p\"\r\nAT^DRPC=\"25\"\r\n"), "AT^DAPI=\"***\"\r\nAT^DRPC=\"25\"\r\n");
}

}  // namespace
