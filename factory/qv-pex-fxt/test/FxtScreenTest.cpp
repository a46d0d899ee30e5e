#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fxt_screen.h"

namespace {

TEST(FxtScreen, PictureIsCentredOnABlackPage) {
    const std::vector<uint8_t> picture = fxt_load_picture();
    ASSERT_EQ(picture.size(), FXT_PICTURE_WIDTH * FXT_PICTURE_HEIGHT * 2);
    ASSERT_TRUE(std::any_of(picture.begin(), picture.end(), [](uint8_t b) { return b != 0; })) << "no words";
    constexpr uint32_t xres = 720;
    constexpr uint32_t yres = 1280;
    std::vector<uint8_t> fb(static_cast<size_t>(xres) * yres * 2 * 2, 0x55);
    const size_t page = static_cast<size_t>(xres) * yres * 2;
    ASSERT_TRUE(fxt_draw_page(fb.data(), fb.size(), page, xres, yres, picture));
    for (uint32_t row = 0; row < FXT_PICTURE_HEIGHT; ++row) {
        const uint8_t* drawn = fb.data() + page + ((445 + row) * xres + 187) * 2;
        ASSERT_TRUE(std::equal(drawn, drawn + FXT_PICTURE_WIDTH * 2, picture.data() + row * FXT_PICTURE_WIDTH * 2))
            << "row " << row;
    }
    EXPECT_EQ(fb[page + (444 * xres + 400) * 2], 0) << "the page around the picture is black";
    EXPECT_EQ(fb[page - 1], 0x55) << "the other page is untouched";
}

TEST(FxtScreen, APageThatLeavesTheMappingIsNotDrawn) {
    const std::vector<uint8_t> picture = fxt_load_picture();
    std::vector<uint8_t> fb(720 * 1280 * 2 * 2, 0x55);
    // The page start of the lower page in bytes of four per pixel lies beyond half the mapping.
    EXPECT_FALSE(fxt_draw_page(fb.data(), fb.size(), static_cast<size_t>(1280) * 720 * 4, 720, 1280, picture));
    EXPECT_FALSE(fxt_draw_page(fb.data(), fb.size(), 0, 320, 240, picture)) << "smaller than the picture";
    EXPECT_TRUE(std::all_of(fb.begin(), fb.end(), [](uint8_t b) { return b == 0x55; }));
}

}  // namespace
