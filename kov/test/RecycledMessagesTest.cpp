#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <media/stagefright/foundation/ALooper.h>

#include "aal/dpc/RecycledMessages.h"

namespace kov::test {
namespace {

using namespace std::chrono_literals;

/// Counts what it handles; while `hold` is set, the first message waits in the handler until released.
struct Counter : public android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage>& msg) override {
        void* value = nullptr;
        msg->findPointer("data", &value);
        std::unique_lock lock(mLock);
        if (hold) {
            inHandler = true;
            mChanged.notify_all();
            mChanged.wait(lock, [&] { return !hold; });
        }
        sum += reinterpret_cast<uintptr_t>(value);
        ++handled;
        mChanged.notify_all();
    }
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mLock);
        return mChanged.wait_for(lock, 20s, done);
    }
    void release() {
        std::lock_guard lock(mLock);
        hold = false;
        mChanged.notify_all();
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    bool hold = false;
    bool inHandler = false;
    uintptr_t sum = 0;
    int handled = 0;
};

class RecycledMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        looper = android::sp<android::ALooper>::make();
        handler = android::sp<Counter>::make();
        looper->registerHandler(handler);
        ASSERT_EQ(looper->start(), android::NO_ERROR);
    }
    void TearDown() override { looper->stop(); }

    android::sp<android::ALooper> looper;
    android::sp<Counter> handler;
};

TEST_F(RecycledMessagesTest, AMessageStillQueuedOrInItsHandlerIsNeverHandedOutAgain) {
    RecycledMessages pool(7, handler);
    handler->hold = true;
    android::sp<android::AMessage> first = pool.take();
    first->setPointer("data", reinterpret_cast<void*>(1));
    first->post();
    android::AMessage* inHandler = first.get();
    first.clear();
    ASSERT_TRUE(handler->waitFor([&] { return handler->inHandler; }));

    // Held by the loop in its handler, and then by queued posts: every take is another message.
    std::set<android::AMessage*> seen{inHandler};
    for (int i = 0; i < 12; ++i) {  // past the kept ones, which are all queued by then
        android::sp<android::AMessage> msg = pool.take();
        EXPECT_TRUE(seen.insert(msg.get()).second) << "message " << i << " handed out while still held";
        msg->setPointer("data", reinterpret_cast<void*>(uintptr_t{10}));
        msg->post();
    }
    handler->release();
    ASSERT_TRUE(handler->waitFor([&] { return handler->handled == 13; }));
    EXPECT_EQ(handler->sum, 1u + 12u * 10u);  // each post carried its own value

    // Once the loop has let go, the kept ones come back.
    android::sp<android::AMessage> again = pool.take();
    EXPECT_TRUE(seen.count(again.get()) == 1);
}

TEST_F(RecycledMessagesTest, PostsFromSeveralThreadsAreEachHandledOnceWithTheirOwnValue) {
    RecycledMessages pool(7, handler);
    constexpr int kPerThread = 5000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                android::sp<android::AMessage> msg = pool.take();
                msg->setPointer("data", reinterpret_cast<void*>(uintptr_t{1}));
                msg->post();
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(handler->waitFor([&] { return handler->handled == 3 * kPerThread; }));
    EXPECT_EQ(handler->sum, 3u * kPerThread);
}

}  // namespace
}  // namespace kov::test
