#include "utils/RefBase.h"

#include <cstdlib>

namespace android {

namespace {
// The strong count before the first strong reference: tells "never referenced" from "released".
constexpr int32_t kInitialStrong = 1 << 28;
}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base) : mBase(base) {}

    std::atomic<int32_t> mStrong{kInitialStrong};
    std::atomic<int32_t> mWeak{0};
    RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    // Released by its last strong reference: the last weak reference frees the record (decStrong
    // still holds one). Never strongly referenced and no weak reference left: nobody else will.
    if (mRefs->mStrong.load(std::memory_order_relaxed) == kInitialStrong &&
        mRefs->mWeak.load(std::memory_order_relaxed) == 0) {
        delete mRefs;
    }
}

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void* /*id*/) {}

void RefBase::incStrong(const void* id) const {
    mRefs->incWeak(id);
    const int32_t before = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (before == kInitialStrong) {
        mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
        const_cast<RefBase*>(this)->onFirstRef();
    }
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    const int32_t before = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        const_cast<RefBase*>(this)->onLastStrongRef(id);
        delete this;
    } else if (before <= 0 || before == kInitialStrong) {
        abort();  // more releases than references: the object would be freed twice
    }
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    // Acquire: a caller that sees itself as the only holder may reuse the object, after everything the holder
    // before it did with it.
    const int32_t count = mRefs->mStrong.load(std::memory_order_acquire);
    return count == kInitialStrong ? 0 : count;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const {
    return mRefs;
}

RefBase* RefBase::weakref_type::refBase() const {
    return static_cast<const weakref_impl*>(this)->mBase;
}

void RefBase::weakref_type::incWeak(const void* /*id*/) {
    static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* /*id*/) {
    auto* const impl = static_cast<weakref_impl*>(this);
    const int32_t before = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    if (before != 1) {
        if (before <= 0) {
            abort();
        }
        return;
    }
    if (impl->mStrong.load(std::memory_order_relaxed) == kInitialStrong) {
        delete impl->mBase;  // its destructor frees the record
    } else {
        delete impl;
    }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    incWeak(id);
    auto* const impl = static_cast<weakref_impl*>(this);
    int32_t current = impl->mStrong.load(std::memory_order_relaxed);
    while (current > 0 && current != kInitialStrong) {
        if (impl->mStrong.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    if (current == kInitialStrong) {
        // Never strongly referenced: the object lives as long as this weak reference does.
        if (impl->mStrong.compare_exchange_strong(current, 1, std::memory_order_relaxed)) {
            impl->mBase->onFirstRef();
            return true;
        }
        // Someone else took (or took and released) the first strong reference meanwhile.
        while (current > 0 && current != kInitialStrong) {
            if (impl->mStrong.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
                return true;
            }
        }
    }
    decWeak(id);
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace android
