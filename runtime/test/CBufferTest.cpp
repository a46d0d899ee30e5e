// The ring's offsets through its states, its wake-ups, and a producer racing a consumer over many wraps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/CBuffer.h"

namespace runtime::test {
namespace {

using namespace std::chrono_literals;

/// Counts wake-ups and takes nothing: the test reads the buffer itself.
class CountingObserver : public CBufferObserver {
public:
    void onNotify(CBuffer*) override {
        std::lock_guard lock(mLock);
        ++mCount;
        mCv.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mLock);
        return mCv.wait_for(lock, 10s, [&] { return mCount >= count; });
    }
    int count() {
        std::lock_guard lock(mLock);
        return mCount;
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    int mCount = 0;
};

/// Fills the buffer so that R = W = `offset` and it is empty.
void moveTo(CBuffer& buffer, unsigned offset) {
    std::vector<char> bytes(offset, 'x');
    if (offset == 0) {
        return;
    }
    ASSERT_EQ(buffer.writeBuffer(bytes.data(), offset), 0);
    const char* region = nullptr;
    unsigned size = 0;
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    ASSERT_EQ(buffer.readBufferDone(region, size), 0);
}

TEST(CBuffer, RefusesTooSmallOrUnobservedBuffers) {
    CountingObserver observer;
    CBuffer small(1023, 32, &observer);
    CBuffer unobserved(8192, 32, nullptr);
    CBuffer smallest(1024, 32, &observer);
    EXPECT_EQ(small.init(), -4);
    EXPECT_EQ(unobserved.init(), -4);
    EXPECT_EQ(smallest.init(), 0);
    EXPECT_EQ(smallest.init(), 0);
}

TEST(CBuffer, ExactFillWrapsToFullAndRefusesMore) {
    CountingObserver observer;
    CBuffer buffer(8192, 32, &observer);
    std::vector<char> bytes(8192, 'a');
    ASSERT_EQ(buffer.writeBuffer(bytes.data(), 8192), 0);
    const char* region = nullptr;
    unsigned size = 0;
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(size, 8192u);
    char* free = nullptr;
    unsigned want = 10;
    EXPECT_EQ(buffer.getWriteBuffer(&free, &want), -7);
    EXPECT_EQ(free, nullptr);
    EXPECT_EQ(buffer.writeBuffer("b", 1), -3);
}

TEST(CBuffer, WriteIntoTheOverflowAreaAndConsumeInPieces) {
    struct Case {
        unsigned consume;
        unsigned leftAt;    // offset of the first unread byte afterwards
        unsigned leftSize;  // length of the readable region afterwards
    };
    for (const Case c : {Case{30, 8182, 70}, Case{95, 8187, 5}, Case{100, 0, 0}}) {
        CountingObserver observer;
        CBuffer buffer(8192, 32, &observer);
        ASSERT_EQ(buffer.init(), 0);
        moveTo(buffer, 8182);
        char* region = nullptr;
        unsigned size = 2000;
        ASSERT_EQ(buffer.getWriteBuffer(&region, &size), 0);
        EXPECT_EQ(size, 1034u);  // up to the end of the overflow area
        for (unsigned i = 0; i < 100; ++i) {
            region[i] = static_cast<char>(i);
        }
        const int before = observer.count();
        ASSERT_EQ(buffer.writeBufferDone(region, 100), 0);
        EXPECT_TRUE(observer.waitFor(before + 1));  // the wrap wakes the consumer below the threshold
        const char* read = nullptr;
        unsigned readable = 0;
        ASSERT_EQ(buffer.getReadBuffer(&read, &readable), 0);
        ASSERT_EQ(readable, 100u);
        const char* base = read - 8182;
        ASSERT_EQ(buffer.readBufferDone(read, c.consume), 0);
        const int got = buffer.getReadBuffer(&read, &readable);
        if (c.leftSize == 0) {
            EXPECT_EQ(got, -8);
            continue;
        }
        ASSERT_EQ(got, 0);
        EXPECT_EQ(static_cast<unsigned>(read - base), c.leftAt) << c.consume;
        EXPECT_EQ(readable, c.leftSize);
        EXPECT_EQ(read[0], static_cast<char>(c.consume));  // the bytes stay in order
        EXPECT_EQ(read[readable - 1], static_cast<char>(99));
    }
}

TEST(CBuffer, ThresholdBatchesSmallCommits) {
    CountingObserver observer;
    CBuffer buffer(8192, 32, &observer);
    ASSERT_EQ(buffer.init(), 0);
    char bytes[10] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(buffer.writeBuffer(bytes, 10), 0);
    }
    ASSERT_EQ(buffer.writeBuffer(bytes, 10), 0);
    ASSERT_TRUE(observer.waitFor(1));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(buffer.writeBuffer(bytes, 10), 0);
    }
    // A fourth round below the threshold: the count restarted at the first signal.
    ASSERT_EQ(buffer.writeBuffer(bytes, 10), 0);
    ASSERT_TRUE(observer.waitFor(2));
    EXPECT_EQ(observer.count(), 2);
}

TEST(CBuffer, RefusesRegionsItDidNotLend) {
    CountingObserver observer;
    CBuffer buffer(1024, 32, &observer);
    char bytes[64] = {};
    ASSERT_EQ(buffer.writeBuffer(bytes, 64), 0);
    const char* region = nullptr;
    unsigned size = 0;
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(buffer.readBufferDone(region + 1, 1), -4);
    EXPECT_EQ(buffer.readBufferDone(region, 65), -4);
    EXPECT_EQ(buffer.readBufferDone(region, 0), 0);
    EXPECT_EQ(buffer.readBufferDone(nullptr, 1), -2);
    char* write = nullptr;
    unsigned want = 16;
    ASSERT_EQ(buffer.getWriteBuffer(&write, &want), 0);
    EXPECT_EQ(buffer.writeBufferDone(write + 1, 4), -4);
    EXPECT_EQ(buffer.writeBufferDone(write, 0), -2);
    EXPECT_EQ(buffer.writeBuffer(nullptr, 4), -2);
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(size, 64u);  // nothing was committed or consumed by the refused calls
}

TEST(CBuffer, CopyingWriteIsAllOrNothingWhereLendingClips) {
    CountingObserver observer;
    CBuffer buffer(1024, 32, &observer);
    std::vector<char> bytes(1024, 'z');
    ASSERT_EQ(buffer.writeBuffer(bytes.data(), 1024), 0);  // full, wrapped to offset 0
    const char* region = nullptr;
    unsigned size = 0;
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    ASSERT_EQ(buffer.readBufferDone(region, 150), 0);  // 150 bytes free in front of the unread ones
    EXPECT_EQ(buffer.writeBuffer(bytes.data(), 200), -3);
    char* free = nullptr;
    unsigned want = 200;
    ASSERT_EQ(buffer.getWriteBuffer(&free, &want), 0);
    EXPECT_EQ(want, 150u);
    ASSERT_EQ(buffer.getReadBuffer(&region, &size), 0);
    EXPECT_EQ(size, 874u);  // the refused write left nothing behind
}

/// Consumes every readable region, in order, and returns their bytes.
std::string drain(CBuffer& buffer) {
    std::string out;
    const char* region = nullptr;
    unsigned size = 0;
    while (buffer.getReadBuffer(&region, &size) == 0) {
        out.append(region, size);
        EXPECT_EQ(buffer.readBufferDone(region, size), 0);
    }
    return out;
}

std::string pattern(unsigned n, unsigned seed) {
    std::string bytes(n, '\0');
    for (unsigned i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    }
    return bytes;
}

TEST(CBuffer, WriteAcrossTheWrapTakesWhatFitsInTheFreeSpaceWhole) {
    struct Case {
        unsigned at;       // R = W = `at`, empty
        unsigned pending;  // then this many bytes queued and left unread
        unsigned n;
        int result;
        unsigned regions;  // readable regions afterwards
    };
    const Case cases[] = {
        {8182, 0, 1000, 0, 1},     // fits the contiguous region: one region, as writeBuffer
        {8182, 0, 2000, 0, 2},     // 1034 up to the end of the overflow area, 966 at the start
        {8182, 0, 9216, 0, 2},     // exactly the free space: full afterwards
        {8182, 0, 9217, -3, 0},    // one byte too many
        {100, 8000, 1216, 0, 2},   // 1116 behind the unread bytes, 100 in front of them
        {100, 8000, 1217, -3, 1},  // the unread bytes stay as they were
        {0, 8100, 1117, -3, 1},    // nothing free in front of offset 0
        {0, 8100, 1116, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " pending " << c.pending << " n " << c.n);
        CountingObserver observer;
        CBuffer buffer(8192, 32, &observer);
        ASSERT_EQ(buffer.init(), 0);
        moveTo(buffer, c.at);
        const std::string queued = pattern(c.pending, 3);
        if (c.pending != 0) {
            ASSERT_EQ(buffer.writeBuffer(queued.data(), c.pending), 0);
        }
        const std::string bytes = pattern(c.n, 5);
        const int before = (c.at != 0 ? 1 : 0) + (c.pending != 0 ? 1 : 0);  // one wake-up for each earlier write
        ASSERT_TRUE(observer.waitFor(before));
        ASSERT_EQ(buffer.writeBufferAcrossWrap(bytes.data(), c.n), c.result);
        EXPECT_TRUE(observer.waitFor(before + 1));  // a refusal wakes the consumer too
        unsigned regions = 0;
        std::string read;
        const char* region = nullptr;
        unsigned size = 0;
        while (buffer.getReadBuffer(&region, &size) == 0) {
            ++regions;
            read.append(region, size);
            ASSERT_EQ(buffer.readBufferDone(region, size), 0);
        }
        EXPECT_EQ(regions, c.regions);
        EXPECT_TRUE(read == queued + (c.result == 0 ? bytes : std::string())) << read.size();
        // Afterwards the ring works on: a write and a drain round-trip.
        ASSERT_EQ(buffer.writeBuffer("after", 5), 0);
        EXPECT_EQ(drain(buffer), "after");
    }
}

TEST(CBuffer, EachRegionOfAWriteAcrossTheWrapWakesTheConsumer) {
    CountingObserver observer;
    CBuffer buffer(8192, 32, &observer);
    ASSERT_EQ(buffer.init(), 0);
    moveTo(buffer, 8176);  // 1040 bytes free up to the end of the overflow area
    ASSERT_TRUE(observer.waitFor(1));
    const std::string bytes = pattern(1050, 1);
    // The first 1040 bytes wrap; the 10 that follow stay below the threshold and still get their own wake-up.
    ASSERT_EQ(buffer.writeBufferAcrossWrap(bytes.data(), 1050), 0);
    EXPECT_TRUE(observer.waitFor(3));
    EXPECT_EQ(drain(buffer), bytes);
}

TEST(CBuffer, DestroyingAWaitingBufferEndsItsThread) {
    CountingObserver observer;
    {
        CBuffer buffer(4096, 32, &observer);
        ASSERT_EQ(buffer.init(), 0);
    }
    observer.onNotify(nullptr);  // the observer is still there
    EXPECT_EQ(observer.count(), 1);
}

/// Takes every readable region on the buffer's own thread and checks the byte sequence.
class SequenceChecker : public CBufferObserver {
public:
    void onNotify(CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned size = 0;
        while (buffer->getReadBuffer(&region, &size) == 0) {
            for (unsigned i = 0; i < size; ++i) {
                if (static_cast<unsigned char>(region[i]) != static_cast<unsigned char>(mNext)) {
                    ++mErrors;
                }
                ++mNext;
            }
            buffer->readBufferDone(region, size);
            mReceived += size;
        }
        std::lock_guard lock(mLock);
        mCv.notify_all();
    }
    bool waitFor(uint64_t total) {
        std::unique_lock lock(mLock);
        return mCv.wait_for(lock, 60s, [&] { return mReceived.load() >= total; });
    }
    uint64_t received() const { return mReceived; }
    uint64_t errors() const { return mErrors; }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    uint64_t mNext = 0;
    std::atomic<uint64_t> mReceived{0};
    std::atomic<uint64_t> mErrors{0};
};

TEST(CBuffer, ProducerAndConsumerRaceOverManyWrapsWithoutLosingAByte) {
    constexpr uint64_t kTotal = 8 * 1024 * 1024;
    constexpr unsigned kThreshold = 32;
    SequenceChecker checker;
    CBuffer buffer(4096, kThreshold, &checker);
    ASSERT_EQ(buffer.init(), 0);
    std::thread producer([&] {
        uint64_t next = 0;
        unsigned step = 1;
        std::vector<char> copy(2048);
        while (next < kTotal) {
            step = step * 1103515245u + 12345u;
            unsigned want = 1 + (step >> 16) % 1500;
            if (kTotal - next < want) {
                want = static_cast<unsigned>(kTotal - next);
            }
            // The last commit reaches the threshold, so that it is signalled.
            if (kTotal - next - want < kThreshold) {
                want = static_cast<unsigned>(kTotal - next);
            }
            if ((step & 0x100) != 0) {
                // Lending form: fill in place what was lent, maybe less than wanted.
                char* region = nullptr;
                unsigned size = want;
                if (buffer.getWriteBuffer(&region, &size) != 0) {
                    std::this_thread::yield();
                    continue;
                }
                if (size < want && kTotal - next - size < kThreshold) {
                    std::this_thread::yield();  // keep the last commit whole
                    continue;
                }
                for (unsigned i = 0; i < size; ++i) {
                    region[i] = static_cast<char>(next + i);
                }
                ASSERT_EQ(buffer.writeBufferDone(region, size), 0);
                next += size;
            } else {
                for (unsigned i = 0; i < want; ++i) {
                    copy[i] = static_cast<char>(next + i);
                }
                // Copying forms: into the contiguous region only, or on across the wrap.
                const int ret = (step & 0x200) != 0 ? buffer.writeBufferAcrossWrap(copy.data(), want)
                                                    : buffer.writeBuffer(copy.data(), want);
                if (ret != 0) {
                    std::this_thread::yield();
                    continue;
                }
                next += want;
            }
        }
    });
    producer.join();
    ASSERT_TRUE(checker.waitFor(kTotal)) << checker.received();
    EXPECT_EQ(checker.received(), kTotal);
    EXPECT_EQ(checker.errors(), 0u);
}

}  // namespace
}  // namespace runtime::test
