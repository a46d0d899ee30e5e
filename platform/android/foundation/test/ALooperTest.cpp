/*
 * Checks a looper from the outside: posting order, due times, stopping and restarting, handler
 * registration and thread priority. A message goes from post() on a test thread to
 * onMessageReceived() on the loop's thread, which appends a record to seen under mLock. The test
 * blocks in waitForCount() and then takes mLock itself to read the records. A message with a
 * "gate" pointer holds the loop inside a handler until openGate(), so a test can arrange the queue
 * behind it. The fixture registers the handler but leaves start() to the test, which needs its own
 * arguments or timing.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/stagefright/foundation/AHandler.h"
#include "media/stagefright/foundation/ALooper.h"
#include "media/stagefright/foundation/AMessage.h"

namespace android {
namespace {

using namespace std::chrono_literals;

/// Records every message it handles; a message with "gate" set waits until the test opens it.
struct Recorder : public AHandler {
    struct Seen {
        uint32_t what;
        int64_t atUs;
        pid_t tid;
        int nice;
    };

    void onMessageReceived(const sp<AMessage>& msg) override {
        // Atomic because overlapping calls would come from different threads: the second to enter
        // would read 2 here.
        EXPECT_EQ(++mInside, 1) << "two messages of one loop at once";
        void* gate = nullptr;
        // The pointer is only compared with null and never followed, so tests pass whatever
        // address is at hand.
        if (msg->findPointer("gate", &gate) && gate != nullptr) {
            std::unique_lock lock(mLock);
            // Counted before the wait, so a test can tell that the loop is held here; the wait
            // gives up mLock, which lets the test look. The gate is never shut again, so later
            // gated messages pass straight through.
            ++mAtGate;
            mChanged.notify_all();
            mChanged.wait(lock, [&] { return mGateOpen; });
        }
        {
            std::lock_guard lock(mLock);
            // Thread id and nice value are read here because they describe the calling thread,
            // which must be the loop's.
            seen.push_back({msg->what(), ALooper::GetNowUs(), gettid(), getpriority(PRIO_PROCESS, 0)});
        }
        --mInside;
        mChanged.notify_all();
    }

    // False after 20 seconds without enough records. More than `count` also passes, and mLock is
    // released on return, so callers lock again before reading seen.
    bool waitForCount(size_t count) {
        std::unique_lock lock(mLock);
        return mChanged.wait_for(lock, 20s, [&] { return seen.size() >= count; });
    }
    void openGate() {
        {
            // Set under the lock, so a handler between testing the flag and falling asleep cannot
            // miss the notification.
            std::lock_guard lock(mLock);
            mGateOpen = true;
        }
        mChanged.notify_all();
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Seen> seen;
    bool mGateOpen = false;
    int mAtGate = 0;
    std::atomic<int> mInside{0};
};

// Counts its own destructions, which shows when a message carrying it has been freed without being
// handled.
struct Counted : public RefBase {
    explicit Counted(std::atomic<int>* gone) : mGone(gone) {}
    ~Counted() override { ++*mGone; }
    std::atomic<int>* mGone;
};

class ALooperTest : public ::testing::Test {
protected:
    void SetUp() override {
        looper = sp<ALooper>::make();
        looper->setName("Test Looper");
        handler = sp<Recorder>::make();
        id = looper->registerHandler(handler);
        ASSERT_GT(id, 0);
    }
    // The status is ignored: stop() gives INVALID_OPERATION if a test failed before its loop ever
    // ran.
    void TearDown() override { looper->stop(); }

    sp<ALooper> looper;
    sp<Recorder> handler;
    ALooper::handler_id id = 0;
};

TEST_F(ALooperTest, HandlesMessagesOneAtATimeInPostingOrderOnItsOwnThread) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    constexpr uint32_t kCount = 2000;
    // The number doubles as the expected position in seen.
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(sp<AMessage>::make(i, handler)->post(), NO_ERROR);
    }
    ASSERT_TRUE(handler->waitForCount(kCount));
    std::lock_guard lock(handler->mLock);
    for (uint32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(handler->seen[i].what, i);
        EXPECT_EQ(handler->seen[i].tid, handler->seen[0].tid);
    }
    EXPECT_NE(handler->seen[0].tid, gettid());
}

TEST_F(ALooperTest, PostingOrderHoldsWhenTheQueueGrowsWhileItRunsPastTheEndOfItsStorage) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    // Handled messages move the queue's start part-way into its storage...
    constexpr uint32_t kFirst = 11;
    for (uint32_t i = 0; i < kFirst; ++i) {
        ASSERT_EQ(sp<AMessage>::make(i, handler)->post(), NO_ERROR);
    }
    ASSERT_TRUE(handler->waitForCount(kFirst));
    // ...then, while the loop is held in a handler, more queue than the storage holds: they run past its end
    // and the queue grows with its start in the middle.
    auto gated = sp<AMessage>::make(kFirst, handler);
    gated->setPointer("gate", handler.get());
    ASSERT_EQ(gated->post(), NO_ERROR);
    {
        // Until the gated message has been picked up, the posts below could not be relied on to
        // pile up behind a busy loop.
        std::unique_lock lock(handler->mLock);
        ASSERT_TRUE(handler->mChanged.wait_for(lock, 20s, [&] { return handler->mAtGate == 1; }));
    }
    // 11 handled, 1 gated and 100 queued make 112, numbered 0 to 111.
    constexpr uint32_t kCount = kFirst + 1 + 100;
    for (uint32_t i = kFirst + 1; i < kCount; ++i) {
        ASSERT_EQ(sp<AMessage>::make(i, handler)->post(), NO_ERROR);
    }
    handler->openGate();
    ASSERT_TRUE(handler->waitForCount(kCount));
    std::lock_guard lock(handler->mLock);
    for (uint32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(handler->seen[i].what, i);
    }
}

TEST_F(ALooperTest, DelayedMessagesWaitUntilTheyAreDue) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    // Read before the first post, so the measured waits can only come out longer than the delays.
    // Only lower bounds are checked, since a busy machine may run late.
    const int64_t postedUs = ALooper::GetNowUs();
    sp<AMessage>::make(1u, handler)->post(300'000);
    sp<AMessage>::make(2u, handler)->post(0);
    sp<AMessage>::make(3u, handler)->post(100'000);
    sp<AMessage>::make(4u, handler)->post(100'000);  // same delay, posted later: after 3
    ASSERT_TRUE(handler->waitForCount(4));
    std::lock_guard lock(handler->mLock);
    const uint32_t order[] = {2, 3, 4, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(handler->seen[i].what, order[i]);
    }
    EXPECT_GE(handler->seen[1].atUs - postedUs, 100'000);
    EXPECT_GE(handler->seen[3].atUs - postedUs, 300'000);
}

// A post wakes the loop only while it sleeps: one that lands between the loop finding its queue empty and its
// sleep must still be handled, by posters on several threads, with a delayed message keeping the loop on a
// timed sleep meanwhile.
TEST_F(ALooperTest, PostsRacingTheLoopsSleepAreNeverLeftWaiting) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    // Due after 60 seconds, well beyond the 20 that waitForCount() allows, so it should stay
    // queued for the whole test.
    sp<AMessage>::make(9999u, handler)->post(60'000'000);
    constexpr uint32_t kPerThread = 3000;
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < 3; ++t) {
        posters.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                // Numbers are unique across threads: thread 2 with i = 5 posts 6005, which the
                // check below splits into 6005 / 3000 = 2 and 6005 % 3000 = 5. Every seventh post
                // is due 50 microseconds later, mixing short timed sleeps with immediate wakes.
                sp<AMessage>::make(t * kPerThread + i, handler)->post(i % 7 == 0 ? 50 : 0);
                if (i % 64 == 0) {
                    std::this_thread::yield();  // let the loop run dry and go to sleep
                }
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(handler->waitForCount(3 * kPerThread));
    std::lock_guard lock(handler->mLock);
    std::vector<int64_t> lastOf(3, -1);
    for (const auto& seen : handler->seen) {
        ASSERT_NE(seen.what, 9999u);
        const uint32_t t = seen.what / kPerThread;
        const uint32_t i = seen.what % kPerThread;
        // Delayed posts are left out because later undelayed ones may overtake them.
        if (i % 7 != 0) {  // undelayed posts of one thread keep their order
            EXPECT_GT(static_cast<int64_t>(i), lastOf[t]);
            lastOf[t] = i;
        }
    }
}

TEST_F(ALooperTest, StopJoinsTheThreadAndDropsQueuedMessagesUnhandled) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    std::atomic<int> gone{0};
    const sp<AMessage> blocking = sp<AMessage>::make(0u, handler);
    blocking->setPointer("gate", this);
    blocking->post();
    for (uint32_t i = 1; i <= 9; ++i) {
        const sp<AMessage> msg = sp<AMessage>::make(i, handler);
        // The message holds the only lasting reference to the object, so `gone` rises once the
        // looper lets that message go.
        msg->setObject("obj", sp<Counted>::make(&gone));
        msg->post();
    }
    {
        std::unique_lock lock(handler->mLock);
        ASSERT_TRUE(handler->mChanged.wait_for(lock, 20s, [&] { return handler->mAtGate == 1; }));
    }
    // stop() cannot return while the gate is shut, and this thread is the one that opens it, so
    // the call needs a thread of its own.
    std::thread stopper([&] { EXPECT_EQ(looper->stop(), NO_ERROR); });
    // The queued messages are dropped while the first one still runs; stop() then waits for it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The gate is still shut here, so reaching 9 shows that dropping the queue does not wait for
    // the running handler.
    while (gone < 9 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(gone, 9);
    handler->openGate();
    stopper.join();
    {
        std::lock_guard lock(handler->mLock);
        ASSERT_EQ(handler->seen.size(), 1u);
        EXPECT_EQ(handler->seen[0].what, 0u);
    }
    // Posted while stopped: waits for the next start, which has nothing else left over.
    EXPECT_EQ(sp<AMessage>::make(10u, handler)->post(), NO_ERROR);
    ASSERT_EQ(looper->start(), NO_ERROR);
    sp<AMessage>::make(11u, handler)->post();
    // Three records: message 0 from the first run, then 10 and 11. A survivor of 1 to 9 would show
    // up at index 1.
    ASSERT_TRUE(handler->waitForCount(3));
    std::lock_guard lock(handler->mLock);
    EXPECT_EQ(handler->seen[1].what, 10u);
    EXPECT_EQ(handler->seen[2].what, 11u);
}

TEST_F(ALooperTest, UnregisteredOrUnboundHandlersGetNothing) {
    ASSERT_EQ(looper->start(), NO_ERROR);
    const sp<Recorder> other = sp<Recorder>::make();
    EXPECT_EQ(sp<AMessage>::make(1u, other)->post(), -ENOENT);  // registered with no loop
    const ALooper::handler_id otherId = looper->registerHandler(other);
    // A handler belongs to one loop at a time, and even its own loop refuses to register it twice.
    EXPECT_EQ(looper->registerHandler(other), INVALID_OPERATION);

    const sp<AMessage> late = sp<AMessage>::make(2u, other);
    // Keeps 3 from being handled before the handler is unregistered. There is no need to wait for
    // mAtGate: whether or not 2 has been picked up yet, 3 is still behind it.
    late->setPointer("gate", this);
    const sp<AMessage> queued = sp<AMessage>::make(3u, other);
    late->post();
    queued->post();
    sp<AMessage>::make(4u, handler)->post();
    looper->unregisterHandler(otherId);  // 3 is queued for it still
    other->openGate();
    // 4 was posted after 3 to the same loop, so once it is handled, the turn of 3 has passed and
    // its absence is final.
    ASSERT_TRUE(handler->waitForCount(1));
    EXPECT_EQ(other->id(), 0);
    EXPECT_EQ(sp<AMessage>::make(5u, other)->post(), -ENOENT);
    std::lock_guard lock(other->mLock);
    for (const auto& seen : other->seen) {
        EXPECT_NE(seen.what, 3u);
    }
}

TEST_F(ALooperTest, RefusedPriorityLeavesTheLoopRunningAtTheDefault) {
    // Whether this system grants -16 decides what the loop's thread ends up with.
    int granted = 0;
    // Tried on a throwaway thread because Linux applies the nice value to the calling thread
    // alone, leaving the test's own unchanged.
    std::thread probe([&] { granted = setpriority(PRIO_PROCESS, 0, -16) == 0 ? -16 : 0; });
    probe.join();
    ASSERT_EQ(looper->start(false, false, -16), NO_ERROR);
    sp<AMessage>::make(1u, handler)->post();
    ASSERT_TRUE(handler->waitForCount(1));
    std::lock_guard lock(handler->mLock);
    EXPECT_EQ(handler->seen[0].nice, granted);
    EXPECT_EQ(looper->start(), INVALID_OPERATION);  // already running
}

TEST(ALooperLifeTest, HandlerOfADestroyedLoopMayJoinAnother) {
    const sp<Recorder> handler = sp<Recorder>::make();
    sp<ALooper> first = sp<ALooper>::make();
    ASSERT_GT(first->registerHandler(handler), 0);
    ASSERT_EQ(first->start(), NO_ERROR);
    first.clear();  // stops and joins
    // The id must be back to 0 here, or the second loop would refuse the handler as already
    // registered.
    EXPECT_EQ(handler->id(), 0);
    EXPECT_EQ(sp<AMessage>::make(1u, handler)->post(), -ENOENT);

    const sp<ALooper> second = sp<ALooper>::make();
    ASSERT_GT(second->registerHandler(handler), 0);
    ASSERT_EQ(second->start(), NO_ERROR);
    sp<AMessage>::make(2u, handler)->post();
    // One record is enough: message 1 was refused at post().
    EXPECT_TRUE(handler->waitForCount(1));
    second->stop();
}

TEST(ALooperOptionsTest, RunningOnTheCallersThreadIsRefused) {
    const sp<ALooper> looper = sp<ALooper>::make();
    EXPECT_EQ(looper->start(true), INVALID_OPERATION);
    EXPECT_EQ(looper->start(false, true), INVALID_OPERATION);
    // The refused starts left nothing running, so there is nothing to stop.
    EXPECT_EQ(looper->stop(), INVALID_OPERATION);
}

}  // namespace
}  // namespace android
