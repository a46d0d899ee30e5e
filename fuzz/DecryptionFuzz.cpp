// The bytes of an encrypted link: markers, ciphertext pieces and noise, as the peer or anyone on the radio
// sends them. The decryption stage must resynchronise and never hand on more than it took.
#include <cstddef>
#include <cstdint>

#include "aal/security/Xcrypt.h"

namespace {

// Drains what the stage hands on, as the link's receiver does.
class Sink final : public runtime::CBufferObserver {
public:
    void onNotify(runtime::CBuffer* buffer) override {
        const char* region = nullptr;
        unsigned length = 0;
        while (buffer->getReadBuffer(&region, &length) == 0 && length > 0) {
            buffer->readBufferDone(region, length);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sink sink;
    static kov::Decrypt decrypt(&sink, kov::Settings::LinkKeyValue);
    // Pieces as the reader delivers them: the first byte of each gives the length of the next piece.
    size_t at = 0;
    while (at < size) {
        const size_t piece = 1 + data[at] % 200;
        ++at;
        unsigned length = static_cast<unsigned>(piece < size - at ? piece : size - at);
        if (length == 0) {
            break;
        }
        decrypt.xcrypt(reinterpret_cast<const char*>(data + at), &length);
        at += length;
    }
    return 0;
}
