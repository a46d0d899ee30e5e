/*
 * Encrypts or decrypts a byte stream in 128-byte pieces between two ring buffers. The source ring
 * calls onNotify(), which passes the readable region to xcrypt() and releases just the bytes that
 * were consumed. xcrypt() collects a piece in mFrame, transforms it in place and pushes it on with
 * flush(). mFrameLen marks a finished frame still waiting for room, mXcrypted the fill level of
 * the one in progress.
 */
#include "aal/security/Xcrypt.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include <runtime/Log.h>

namespace kov {

struct Xcrypt::Cipher {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
};

Xcrypt::Xcrypt(runtime::CBufferObserver* wrapped, const Settings::LinkKey& key, bool encrypt)
    : mXcryptBuffer(std::make_unique<runtime::CBuffer>(STAGE_BUFFER_SIZE, XCRYPT_BLOCKLEN, wrapped)),
      mAESCtx(std::make_unique<Cipher>()) {
    int ret = mXcryptBuffer->init();
    if (ret != 0) {
        LOGW("Failed to call CBuffer::init! ret:0x%x", static_cast<unsigned>(ret));
    }
    // The key schedule is expanded once; ECB without padding: the stage always hands whole blocks.
    if (!mAESCtx->ctx ||
        EVP_CipherInit_ex(mAESCtx->ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(mAESCtx->ctx, 0) != 1) {
        LOGE("Failed to set up AES-128");
    }
    LOGI("AES ECB enabled!");
}

Xcrypt::~Xcrypt() {
    // The ring's consumer thread ends first; whatever it or the stage still holds is discarded.
    mXcryptBuffer.reset();
}

void Xcrypt::transform(uint8_t* block) {
    int outLen = 0;
    // 128 is a multiple of the 16-byte cipher block and padding is off, so one update yields all
    // the output and no final call is needed.
    EVP_CipherUpdate(mAESCtx->ctx, block, &outLen, block, XCRYPT_BLOCKLEN);
}

bool Xcrypt::flush() {
    if (mFrameLen == 0) {
        return true;
    }
    if (mXcryptBuffer->writeBuffer(reinterpret_cast<const char*>(mFrame), mFrameLen) != 0) {
        return false;
    }
    mFrameLen = 0;
    return true;
}

void Xcrypt::onNotify(runtime::CBuffer* source) {
    if (!source) {
        LOGW("Invalid input parameters!");
        return;
    }
    const char* region = nullptr;
    unsigned length = 0;
    if (source->getReadBuffer(&region, &length) != 0 || !region || length == 0) {
        return;
    }
    int ret = xcrypt(region, &length);
    if (ret != 0) {
        LOGW("Failed to call xcrypt! ret:0x%x", static_cast<unsigned>(ret));
    }
    // Unconsumed bytes stay in the source ring and are offered again later.
    if (length > 0) {
        ret = source->readBufferDone(region, length);
        if (ret != 0) {
            LOGW("Failed to call CBuffer::readBufferDone! ret:0x%x", static_cast<unsigned>(ret));
        }
    }
}

int Encrypt::xcrypt(const char* data, unsigned* len) {
    unsigned n = *len;
    unsigned consumed = 0;
    // A waiting frame still occupies mFrame, so it must leave before new input overwrites it.
    if (!flush()) {
        *len = 0;
        return -7;
    }
    while (consumed < n) {
        // With 100 bytes held and 60 arriving, 28 complete the piece and the other 32 start the
        // next one.
        unsigned chunk = std::min(n - consumed, XCRYPT_BLOCKLEN - mXcrypted);
        memcpy(mFrame + XCRYPT_STARTLEN + mXcrypted, data + consumed, chunk);
        mXcrypted += chunk;
        consumed += chunk;
        if (mXcrypted == XCRYPT_BLOCKLEN) {
            memset(mFrame, MARKER_BYTE, XCRYPT_STARTLEN);
            // The marker stays unencrypted so that the receiver can find it.
            transform(mFrame + XCRYPT_STARTLEN);
            mFrameLen = ENCRYPT_BUFLEN;
            mXcrypted = 0;
            // The bytes of a frame that finds no room still count as consumed, because mFrame now
            // holds them; offering them again would duplicate them.
            if (!flush()) {
                LOGW("No enough buffer space available! ret:0x%x,size:%d", 0u, ENCRYPT_BUFLEN);
                *len = consumed;
                return -7;
            }
        }
    }
    *len = consumed;
    return 0;
}

void Decrypt::resync(unsigned from) {
    for (unsigned p = from; mXcrypted >= XCRYPT_STARTLEN && p + XCRYPT_STARTLEN <= mXcrypted;) {
        if (mFrame[p] == MARKER_BYTE && mFrame[p + 1] == MARKER_BYTE && mFrame[p + 2] == MARKER_BYTE &&
            mFrame[p + 3] == MARKER_BYTE) {
            // With 10 bytes held and a marker at 3, the 3 bytes behind it move to the front and
            // the search restarts at 0.
            unsigned kept = mXcrypted - p - XCRYPT_STARTLEN;
            memmove(mFrame, mFrame + p + XCRYPT_STARTLEN, kept);
            mXcrypted = kept;
            p = 0;
        } else {
            ++p;
        }
    }
}

int Decrypt::xcrypt(const char* data, unsigned* len) {
    unsigned n = *len;
    unsigned consumed = 0;
    if (!flush()) {
        *len = 0;
        return -7;
    }
    while (consumed < n) {
        unsigned chunk = std::min(n - consumed, XCRYPT_BLOCKLEN - mXcrypted);
        unsigned old = mXcrypted;
        memcpy(mFrame + old, data + consumed, chunk);
        mXcrypted += chunk;
        consumed += chunk;
        // A marker may straddle two chunks, so the search begins 3 bytes before the new data: at
        // 47 when 50 were held.
        resync(old >= XCRYPT_STARTLEN - 1 ? old - (XCRYPT_STARTLEN - 1) : 0);
        // A 132-byte frame needs two rounds: the first 128 bytes lose their marker and leave 124,
        // then the last 4 fill the block.
        if (mXcrypted == XCRYPT_BLOCKLEN) {
            transform(mFrame);
            mFrameLen = XCRYPT_BLOCKLEN;
            mXcrypted = 0;
            if (!flush()) {
                LOGW("No enough buffer space available! ret:0x%x,size:%d", 0u, XCRYPT_BLOCKLEN);
                *len = consumed;
                return -7;
            }
        }
    }
    *len = consumed;
    return 0;
}

}  // namespace kov
