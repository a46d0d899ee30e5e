#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "utils/RefBase.h"

namespace android {
namespace {

struct Tracked : public RefBase {
    explicit Tracked(std::atomic<int>* destroyed) : mDestroyed(destroyed) {}
    ~Tracked() override { ++*mDestroyed; }
    void onFirstRef() override { ++firstRefs; }
    void onLastStrongRef(const void* /*id*/) override { ++lastRefs; }

    std::atomic<int>* mDestroyed;
    int firstRefs = 0;
    int lastRefs = 0;
};

TEST(RefBaseTest, LastStrongReferenceDestroysAndWeakOneCannotPromote) {
    std::atomic<int> destroyed{0};
    sp<Tracked> strong = sp<Tracked>::make(&destroyed);
    wp<Tracked> weak = strong;
    sp<Tracked> copy = strong;
    EXPECT_EQ(strong->getStrongCount(), 2);
    EXPECT_EQ(strong->firstRefs, 1);
    strong.clear();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(weak.promote(), copy);
    EXPECT_EQ(copy->lastRefs, 0);
    copy.clear();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(RefBaseTest, ObjectNeverStronglyHeldGoesWithItsLastWeakReference) {
    std::atomic<int> destroyed{0};
    {
        wp<Tracked> weak(new Tracked(&destroyed));
        wp<Tracked> other = weak;
        weak.clear();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

// Promotion races the release of the last strong reference: each promote either gets a living object
// or nothing, and the object is destroyed exactly once (ASan and TSan watch the rest).
TEST(RefBaseTest, PromoteRacingTheLastReleaseNeverRevivesTheObject) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> destroyed{0};
        sp<Tracked> strong = sp<Tracked>::make(&destroyed);
        wp<Tracked> weak = strong;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!go) {
                }
                for (int i = 0; i < 50; ++i) {
                    if (sp<Tracked> p = weak.promote()) {
                        EXPECT_EQ(destroyed, 0);
                    }
                }
            });
        }
        go = true;
        strong.clear();
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(weak.promote(), nullptr);
    }
}

struct Light : public LightRefBase<Light> {
    explicit Light(bool* gone) : mGone(gone) {}
    ~Light() { *mGone = true; }
    bool* mGone;
};

TEST(RefBaseTest, LightRefBaseGoesWithItsLastReference) {
    bool gone = false;
    sp<Light> a = sp<Light>::make(&gone);
    sp<Light> b = a;
    a.clear();
    EXPECT_FALSE(gone);
    EXPECT_EQ(b->getStrongCount(), 1);
    b.clear();
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace android
