#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "aal/security/Xcrypt.h"

namespace kov::test {
namespace {

// Collects what a stage hands on, as its observer does on the stage ring's thread.
class Sink final : public runtime::CBufferObserver {
public:
    void onNotify(runtime::CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned length = 0;
        while (buffer->getReadBuffer(&region, &length) == 0 && length > 0) {
            std::lock_guard lock(mLock);
            mBytes.append(region, length);
            buffer->readBufferDone(region, length);
            mChanged.notify_all();
        }
    }
    std::string waitFor(size_t size) {
        std::unique_lock lock(mLock);
        mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mBytes.size() >= size; });
        return mBytes;
    }
    std::string now() {
        std::lock_guard lock(mLock);
        return mBytes;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::string mBytes;
};

std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xff);
    }
    return bytes;
}

std::string aesEcb(const std::string& block, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, Settings::LinkKeyValue.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(block.size(), '\0');
    int len = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

void feed(Xcrypt& stage, const std::string& bytes) {
    unsigned length = static_cast<unsigned>(bytes.size());
    ASSERT_EQ(stage.xcrypt(bytes.data(), &length), 0);
    ASSERT_EQ(length, bytes.size());
}

TEST(LinkEncryption, OnlyWholePiecesLeaveEachBehindItsMarker) {
    Sink sink;
    Encrypt encrypt(&sink, Settings::LinkKeyValue);
    const std::string plain = pattern(300, 1);
    feed(encrypt, plain.substr(0, 21));
    feed(encrypt, plain.substr(21, 107));  // 128 now
    const std::string first = sink.waitFor(132);
    ASSERT_EQ(first.size(), 132u);
    EXPECT_EQ(first.substr(0, 4), std::string(4, '\x55'));
    EXPECT_EQ(aesEcb(first.substr(4), false), plain.substr(0, 128));
    feed(encrypt, plain.substr(128));  // 172 more: one frame, 44 bytes wait
    const std::string both = sink.waitFor(264);
    EXPECT_EQ(both.size(), 264u);
    EXPECT_EQ(aesEcb(both.substr(136), false), plain.substr(128, 128));
}

TEST(LinkEncryption, DecryptionResynchronisesOnTheMarker) {
    Sink sink;
    Decrypt decrypt(&sink, Settings::LinkKeyValue);
    const std::string plain1 = pattern(128, 2);
    const std::string plain2 = pattern(128, 3);
    const std::string frame1 = std::string(4, '\x55') + aesEcb(plain1, true);
    const std::string frame2 = std::string(4, '\x55') + aesEcb(plain2, true);
    // Stray bytes, then a frame in pieces of 1, 3, 100 and 28 (plus its marker), then a frame cut short by 20
    // bytes, then a whole one: the cut frame is dropped at the next marker.
    feed(decrypt, "0123456789");
    feed(decrypt, frame1.substr(0, 5));
    feed(decrypt, frame1.substr(5, 3));
    feed(decrypt, frame1.substr(8, 100));
    feed(decrypt, frame1.substr(108));
    feed(decrypt, frame2.substr(0, frame2.size() - 20));
    feed(decrypt, frame2);
    const std::string out = sink.waitFor(256);
    EXPECT_EQ(out, plain1 + plain2);
}

}  // namespace
}  // namespace kov::test
