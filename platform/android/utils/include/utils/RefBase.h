#pragma once
// RefBase: the base of objects shared by strong (sp) and weak (wp) references, from any thread.
//
// The object is destroyed when its last strong reference goes. Its reference record outlives it until
// the last weak reference goes too, so that wp::promote() can tell, race-free, that the object is gone.
// An object that never had a strong reference is destroyed by its last weak reference instead.

#include <atomic>
#include <cstdint>

#include "utils/LightRefBase.h"
#include "utils/StrongPointer.h"

namespace android {

class RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int32_t getStrongCount() const;

    class weakref_type {
    public:
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        /// Takes a strong reference if the object still lives; false when it is gone (or going).
        bool attemptIncStrong(const void* id);
        int32_t getWeakCount() const;

    protected:
        weakref_type() = default;
        ~weakref_type() = default;
    };

    weakref_type* createWeak(const void* id) const;
    weakref_type* getWeakRefs() const;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

protected:
    RefBase();
    virtual ~RefBase();

    /// Called once, when the first strong reference is taken.
    virtual void onFirstRef();
    /// Called when the last strong reference goes, just before the object is destroyed.
    virtual void onLastStrongRef(const void* id);

private:
    class weakref_impl;
    weakref_impl* const mRefs;
};

/// A weak reference: it keeps the object's reference record, not the object. promote() gives an sp
/// while the object lives and a null sp afterwards.
template <typename T>
class wp {
public:
    wp() = default;
    wp(std::nullptr_t) {}
    wp(T* other) : mPtr(other), mRefs(other ? other->createWeak(this) : nullptr) {}
    wp(const sp<T>& other) : wp(other.get()) {}
    template <typename U>
    wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
    wp(const wp& other) : mPtr(other.mPtr), mRefs(other.mRefs) {
        if (mRefs) {
            mRefs->incWeak(this);
        }
    }
    template <typename U>
    wp(const wp<U>& other) : mPtr(other.mPtr), mRefs(other.mRefs) {
        if (mRefs) {
            mRefs->incWeak(this);
        }
    }
    wp(wp&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)), mRefs(std::exchange(other.mRefs, nullptr)) {}
    ~wp() { clear(); }

    wp& operator=(const wp& other) {
        wp(other).swap(*this);
        return *this;
    }
    wp& operator=(wp&& other) noexcept {
        wp(std::move(other)).swap(*this);
        return *this;
    }
    wp& operator=(T* other) {
        wp(other).swap(*this);
        return *this;
    }
    wp& operator=(const sp<T>& other) {
        wp(other).swap(*this);
        return *this;
    }

    sp<T> promote() const {
        sp<T> result;
        if (mPtr && mRefs->attemptIncStrong(&result)) {
            result.mPtr = mPtr;  // the strong reference is already taken
        }
        return result;
    }

    void clear() {
        if (mRefs) {
            mRefs->decWeak(this);
        }
        mPtr = nullptr;
        mRefs = nullptr;
    }
    void swap(wp& other) noexcept {
        std::swap(mPtr, other.mPtr);
        std::swap(mRefs, other.mRefs);
    }

    /// The raw pointer, for comparison and lookup only: it may point at a destroyed object.
    T* unsafe_get() const { return mPtr; }

    bool operator==(const wp& other) const { return mPtr == other.mPtr; }
    bool operator==(const T* other) const { return mPtr == other; }
    bool operator<(const wp& other) const { return mPtr < other.mPtr; }

private:
    template <typename U>
    friend class wp;

    T* mPtr = nullptr;
    RefBase::weakref_type* mRefs = nullptr;
};

}  // namespace android
