#pragma once
// The cipher stages of an encrypted link. The plaintext stream is cut into 128-byte pieces without regard to
// frame boundaries; each piece leaves AES-128-ECB encrypted behind the 4-byte marker 55 55 55 55, and only once it
// is complete. An Encrypt stage stands between a link's write buffer and its write path, a Decrypt stage between
// its read buffer and its observers; each has a ring of its own, whose consumer thread calls the observer it
// stands in front of.
//
// xcrypt() runs only on the consumer thread of the buffer in front of the stage, so the frame being built has a
// single user. A complete frame that finds no room waits in the stage and goes first at the next call.

#include <cstdint>
#include <memory>

#include <runtime/CBuffer.h>

#include "aal/setting/Settings.h"

namespace kov {

class Xcrypt : public runtime::CBufferObserver {
public:
    static constexpr unsigned XCRYPT_STARTLEN = 4;
    static constexpr unsigned XCRYPT_BLOCKLEN = 128;
    static constexpr unsigned ENCRYPT_BUFLEN = XCRYPT_STARTLEN + XCRYPT_BLOCKLEN;
    static constexpr uint8_t MARKER_BYTE = 0x55;
    static constexpr unsigned STAGE_BUFFER_SIZE = 8192;

    Xcrypt(runtime::CBufferObserver* wrapped, const Settings::LinkKey& key, bool encrypt);
    ~Xcrypt() override;
    Xcrypt(const Xcrypt&) = delete;
    Xcrypt& operator=(const Xcrypt&) = delete;

    void onNotify(runtime::CBuffer* source) override;
    /// Transforms up to `*len` bytes and sets `*len` to the number consumed. 0, or -7 when the stage's ring is
    /// full (the rest waits in the source buffer).
    virtual int xcrypt(const char* data, unsigned* len) = 0;

    /// The stage's own ring, toward the observer it stands in front of.
    runtime::CBuffer& buffer() { return *mXcryptBuffer; }

protected:
    /// Transforms the 128 bytes at `block` in place, as 8 blocks of 16.
    void transform(uint8_t* block);
    /// Hands the completed frame to the stage's ring. False when there is no room; the frame then stays pending.
    bool flush();

    uint8_t mFrame[ENCRYPT_BUFLEN] = {};
    unsigned mFrameLen = 0;  // length of a completed frame waiting for room, 0 when none
    unsigned mXcrypted = 0;  // payload bytes of the frame being built or collected

private:
    std::unique_ptr<runtime::CBuffer> mXcryptBuffer;
    struct Cipher;
    std::unique_ptr<Cipher> mAESCtx;
};

class Encrypt final : public Xcrypt {
public:
    Encrypt(runtime::CBufferObserver* wrapped, const Settings::LinkKey& key) : Xcrypt(wrapped, key, true) {}
    int xcrypt(const char* data, unsigned* len) override;
};

class Decrypt final : public Xcrypt {
public:
    Decrypt(runtime::CBufferObserver* wrapped, const Settings::LinkKey& key) : Xcrypt(wrapped, key, false) {}
    int xcrypt(const char* data, unsigned* len) override;

private:
    /// Drops everything up to and including the last marker among the held bytes, looking from `from`.
    void resync(unsigned from);
};

}  // namespace kov
