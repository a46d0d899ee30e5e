#include <gtest/gtest.h>

#include "utils/Vector.h"

namespace android {
namespace {

TEST(VectorTest, KeepsOrderThroughInsertAndRemove) {
    Vector<int> v;
    EXPECT_EQ(v.add(1), 0);
    EXPECT_EQ(v.add(3), 1);
    EXPECT_EQ(v.insertAt(2, 1), 1);
    EXPECT_EQ(v.insertAt(4, 3), 3);
    ASSERT_EQ(v.size(), 4u);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i], static_cast<int>(i) + 1);
    }
    v.removeAt(0);
    v.removeItemsAt(1, 2);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.top(), 2);
}

TEST(VectorDeathTest, IndexOutsideStopsTheProcess) {
    Vector<int> v;
    v.add(7);
    EXPECT_DEATH(v.itemAt(1), "");
    EXPECT_DEATH(v.removeItemsAt(1, 1), "");
    EXPECT_DEATH(v.insertAt(0, 2), "");
}

}  // namespace
}  // namespace android
