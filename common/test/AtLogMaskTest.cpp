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
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(common::maskAtText(in), out) << in;
    }
}

TEST(AtLogMask, OnlyTheSecretLineIsTouched) {
    EXPECT_EQ(common::maskAtText("AT^DAPI=\"p\"\r\nAT^DRPC=\"25\"\r\n"), "AT^DAPI=\"***\"\r\nAT^DRPC=\"25\"\r\n");
}

}  // namespace
