#pragma once
// sp<T>: a strong reference to a reference-counted object (RefBase or LightRefBase). The object lives
// as long as one sp points at it. Any thread may copy or drop an sp; one sp object is not shared
// between threads without a lock, like any other value.

#include <cstddef>
#include <functional>
#include <utility>

namespace android {

template <typename T>
class wp;

template <typename T>
class sp {
public:
    sp() = default;
    sp(std::nullptr_t) {}
    sp(T* other) : mPtr(other) { acquire(); }
    sp(const sp& other) : mPtr(other.mPtr) { acquire(); }
    sp(sp&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
    template <typename U>
    sp(U* other) : mPtr(other) {
        acquire();
    }
    template <typename U>
    sp(const sp<U>& other) : mPtr(other.get()) {
        acquire();
    }
    template <typename U>
    sp(sp<U>&& other) : mPtr(other.mPtr) {
        other.mPtr = nullptr;
    }
    ~sp() { release(); }

    /// Creates the object and its first strong reference in one step.
    template <typename... Args>
    static sp<T> make(Args&&... args) {
        return sp<T>(new T(std::forward<Args>(args)...));
    }

    sp& operator=(const sp& other) {
        sp(other).swap(*this);
        return *this;
    }
    sp& operator=(sp&& other) noexcept {
        sp(std::move(other)).swap(*this);
        return *this;
    }
    sp& operator=(T* other) {
        sp(other).swap(*this);
        return *this;
    }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }
    template <typename U>
    sp& operator=(const sp<U>& other) {
        sp(other).swap(*this);
        return *this;
    }

    void clear() { sp().swap(*this); }
    void swap(sp& other) noexcept { std::swap(mPtr, other.mPtr); }

    T* get() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    T* operator->() const { return mPtr; }
    explicit operator bool() const { return mPtr != nullptr; }

private:
    template <typename U>
    friend class sp;
    template <typename U>
    friend class wp;

    void acquire() const {
        if (mPtr) {
            mPtr->incStrong(this);
        }
    }
    void release() {
        if (mPtr) {
            mPtr->decStrong(this);
        }
    }

    T* mPtr = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) {
    return a.get() == b.get();
}
template <typename T, typename U>
bool operator==(const sp<T>& a, const U* b) {
    return a.get() == b;
}
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) {
    return std::less<const void*>()(a.get(), b.get());
}

}  // namespace android

template <typename T>
struct std::hash<android::sp<T>> {
    size_t operator()(const android::sp<T>& p) const { return std::hash<T*>()(p.get()); }
};
