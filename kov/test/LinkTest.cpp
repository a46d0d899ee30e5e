#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "aal/links/LinkBase.h"

namespace kov::test {
namespace {

// A link whose driver can be held, so that its write buffer fills, and which records what it sends.
class HeldLink final : public LinkBase {
public:
    ~HeldLink() override {
        release();
        stop();
    }
    int close() override { return 0; }
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }
    int setState(LinkAttribute::LinkState state) override {
        mState = state;
        return 0;
    }
    void release() {
        std::lock_guard lock(mSentLock);
        mHeld = false;
        mChanged.notify_all();
    }
    std::string waitForSent(size_t size) {
        std::unique_lock lock(mSentLock);
        mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mSent.size() >= size; });
        return mSent;
    }

protected:
    int writeBytes(const char* data, unsigned len) override {
        std::unique_lock lock(mSentLock);
        mChanged.wait(lock, [&] { return !mHeld; });
        mSent.append(data, len);
        mChanged.notify_all();
        return 0;
    }

private:
    std::mutex mSentLock;
    std::condition_variable mChanged;
    bool mHeld = true;
    std::string mSent;
};

TEST(Link, AWriteThatFindsNoRoomIsRefusedWhileQueuedBytesStillLeave) {
    HeldLink link;
    ASSERT_EQ(link.init(), 0);
    std::string accepted;
    int ret = 0;
    for (int i = 0; i < 64 && ret == 0; ++i) {
        std::string chunk(1000, static_cast<char>('a' + i % 26));
        ret = link.write(chunk.data(), static_cast<unsigned>(chunk.size()));
        if (ret == 0) {
            accepted += chunk;
        }
    }
    // The driver is held, so the ring fills: the write that finds no room is refused with -3, not taken in part.
    EXPECT_EQ(ret, -3);
    EXPECT_LT(accepted.size(), 64'000u);
    link.release();
    EXPECT_TRUE(link.waitForSent(accepted.size()) == accepted);
    // Once drained, the link takes bytes again (enough of them to pass the buffer's notify threshold). The driver
    // has the bytes before the ring's consumer gives their room back, so the first tries may still find it full.
    std::string after(LinkBase::NOTIFY_THRESHOLD, 'z');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((ret = link.write(after.data(), static_cast<unsigned>(after.size()))) == -3 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(ret, 0);
    EXPECT_TRUE(link.waitForSent(accepted.size() + after.size()) == accepted + after);
}

// Cipher stages of which only the encryption one can be made.
class NoDecryption final : public runtime::CipherStages {
public:
    class Pass final : public runtime::CBufferObserver {
    public:
        explicit Pass(runtime::CBufferObserver* next) : mNext(next) {}
        void onNotify(runtime::CBuffer* buffer) override { mNext->onNotify(buffer); }

    private:
        runtime::CBufferObserver* mNext;
    };

    runtime::CBufferObserver* createEncryptInstance(runtime::CBufferObserver* next) override {
        mPass = std::make_unique<Pass>(next);
        return mPass.get();
    }
    runtime::CBufferObserver* createDecryptInstance(runtime::CBufferObserver*) override { return nullptr; }
    runtime::CBufferObserver* destroyXcryptInstance(runtime::CBufferObserver*) override { return nullptr; }

private:
    std::unique_ptr<Pass> mPass;
};

TEST(Link, AnEncryptedLinkWhoseDecryptionCannotBeSetUpDoesNotOpen) {
    NoDecryption stages;
    runtime::CBuffer::setCipherStages(&stages);
    {
        HeldLink link;
        link.release();
        ASSERT_EQ(link.init(), 0);
        UDPLinkAttribute attr("127.0.0.1", 14999, true);
        attr.setEncryptEnabled(true);
        // Else its receiver would be handed ciphertext as if it were MAVLink.
        EXPECT_NE(link.open(&attr), 0);
        UDPLinkAttribute clear("127.0.0.1", 14999, true);
        EXPECT_EQ(link.open(&clear), 0);
    }
    runtime::CBuffer::setCipherStages(nullptr);
}

}  // namespace
}  // namespace kov::test
