#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <string>

#include "fxt_version.h"

namespace {

TEST(FxtVersion, BrandFormWithAnUnsetDisplayId) {
    // Compared without regard to case; the display id that nobody set reads as a blank.
    ASSERT_EQ(property_set("ro.build.customer", "vornel"), 0);
    ASSERT_EQ(property_set("ro.build.version.incremental", "7.1.42"), 0);
    char text[100];
    size_t n = 0;
    ASSERT_EQ(get_ap_sw_version(text, &n), 0);
    EXPECT_EQ(std::string(text, n), "ZEVA 7.1.42( )");
}

}  // namespace
