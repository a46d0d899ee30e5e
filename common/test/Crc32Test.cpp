#include "common/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Crc32, KnownValuesOfTheChainedForm) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(common::GenerateCRC32_ex(abc, sizeof(abc), 0), 0xB37F2436u);
    EXPECT_EQ(common::GenerateCRC32_ex(nullptr, 0, 0), 0u);
    // The head of an empty factory frame: magic, length 8, type 2, subtype 2, reserved 0.
    const uint8_t head[] = {0xAA, 0xBB, 0xCC, 0xDD, 0x08, 0, 0, 0, 0x02, 0x02, 0, 0};
    EXPECT_EQ(common::GenerateCRC32_ex(head, sizeof(head), 0), 0x1DEE4A76u);
}

}  // namespace
