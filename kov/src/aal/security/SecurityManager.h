#pragma once
// SecurityManager: makes the cipher stages of encrypted links and remembers which observer each stands in front
// of. The ring buffers ask it for a stage while a link opens (it is handed to them at start-up); a link gives its
// stages back when it stops, after the buffer that feeds each stage has stopped.

#include <map>
#include <memory>
#include <mutex>

#include <runtime/CBuffer.h>
#include <runtime/Singleton.h>

#include "aal/security/Xcrypt.h"

namespace kov {

class SecurityManager final : public runtime::Singleton<SecurityManager>, public runtime::CipherStages {
    friend runtime::Singleton<SecurityManager>;

public:
    ~SecurityManager() override;

    /// The stage in front of `wrapped`, made on first request. Null for a null observer.
    runtime::CBufferObserver* createEncryptInstance(runtime::CBufferObserver* wrapped) override;
    runtime::CBufferObserver* createDecryptInstance(runtime::CBufferObserver* wrapped) override;
    /// Frees `stage` and returns the observer it stood in front of; null for an unknown stage.
    runtime::CBufferObserver* destroyXcryptInstance(runtime::CBufferObserver* stage) override;

private:
    SecurityManager() = default;
    bool init();
    template <class Stage>
    runtime::CBufferObserver* create(runtime::CBufferObserver* wrapped, const char* existed);

    std::mutex mLock;
    std::map<runtime::CBufferObserver*, std::unique_ptr<Xcrypt>> mXcryptList;
};

}  // namespace kov
