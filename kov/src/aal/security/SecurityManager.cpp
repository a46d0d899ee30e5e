/*
 * Hands out one cipher stage per observer and owns it until it is given back. init() registers
 * this object with the ring buffers, whose requests end in create(), and destroyXcryptInstance()
 * undoes one such request. mLock guards the map from observer to stage.
 */
#include "aal/security/SecurityManager.h"

#include <runtime/Log.h>

namespace kov {

bool SecurityManager::init() {
    runtime::CBuffer::setCipherStages(this);
    return true;
}

SecurityManager::~SecurityManager() {
    // Deregisters before the map is emptied, so later buffers find no stage maker here.
    runtime::CBuffer::setCipherStages(nullptr);
    std::lock_guard lock(mLock);
    mXcryptList.clear();
}

template <class Stage>
runtime::CBufferObserver* SecurityManager::create(runtime::CBufferObserver* wrapped, const char* existed) {
    if (!wrapped) {
        return nullptr;
    }
    std::lock_guard lock(mLock);
    // Lookup and insertion share one lock, so two concurrent requests for an observer get the same
    // stage.
    auto found = mXcryptList.find(wrapped);
    if (found != mXcryptList.end()) {
        LOGV("%s", existed);
        return found->second.get();
    }
    auto stage = std::make_unique<Stage>(wrapped, Settings::LinkKeyValue);
    runtime::CBufferObserver* result = stage.get();
    mXcryptList.emplace(wrapped, std::move(stage));
    return result;
}

runtime::CBufferObserver* SecurityManager::createEncryptInstance(runtime::CBufferObserver* wrapped) {
    return create<Encrypt>(wrapped, "Encrypt instance already existed!");
}

runtime::CBufferObserver* SecurityManager::createDecryptInstance(runtime::CBufferObserver* wrapped) {
    return create<Decrypt>(wrapped, "Decrypt instance already existed!");
}

runtime::CBufferObserver* SecurityManager::destroyXcryptInstance(runtime::CBufferObserver* stage) {
    if (!stage) {
        return nullptr;
    }
    std::unique_ptr<Xcrypt> doomed;
    runtime::CBufferObserver* wrapped = nullptr;
    {
        std::lock_guard lock(mLock);
        // The map is keyed by the wrapped observer while the caller has the stage, hence the walk
        // over all entries.
        for (auto it = mXcryptList.begin(); it != mXcryptList.end(); ++it) {
            if (it->second.get() == stage) {
                wrapped = it->first;
                doomed = std::move(it->second);
                mXcryptList.erase(it);
                break;
            }
        }
    }
    if (!doomed) {
        LOGW("Xcrypt instance not existed!");
    }
    // Freed outside the lock: its ring joins a consumer thread that may be calling into a link.
    return wrapped;
}

}  // namespace kov
