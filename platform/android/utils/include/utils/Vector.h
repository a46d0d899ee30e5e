#pragma once
// Vector<T>: an ordered array of values with the familiar add/itemAt/removeAt interface. An index
// outside the array is a programming error and stops the process, rather than touching other memory.

#include <sys/types.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace android {

template <typename T>
class Vector {
public:
    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }
    size_t capacity() const { return mItems.capacity(); }
    void setCapacity(size_t capacity) { mItems.reserve(capacity); }

    const T& itemAt(size_t index) const { return mItems[checked(index)]; }
    T& editItemAt(size_t index) { return mItems[checked(index)]; }
    const T& operator[](size_t index) const { return itemAt(index); }
    const T& top() const { return itemAt(size() - 1); }
    T& editTop() { return editItemAt(size() - 1); }

    /// Appends; returns the index of the new item.
    ssize_t add(const T& item) {
        mItems.push_back(item);
        return static_cast<ssize_t>(mItems.size() - 1);
    }
    ssize_t add(T&& item) {
        mItems.push_back(std::move(item));
        return static_cast<ssize_t>(mItems.size() - 1);
    }
    void push_back(const T& item) { mItems.push_back(item); }
    void push_back(T&& item) { mItems.push_back(std::move(item)); }
    /// Inserts before `index` (size() appends); returns the index.
    ssize_t insertAt(const T& item, size_t index) {
        if (index != size()) {
            checked(index);
        }
        mItems.insert(mItems.begin() + static_cast<ptrdiff_t>(index), item);
        return static_cast<ssize_t>(index);
    }
    /// Removes `count` items from `index`; returns the index.
    ssize_t removeItemsAt(size_t index, size_t count = 1) {
        if (count > size() || index > size() - count) {
            abort();
        }
        const auto first = mItems.begin() + static_cast<ptrdiff_t>(index);
        mItems.erase(first, first + static_cast<ptrdiff_t>(count));
        return static_cast<ssize_t>(index);
    }
    ssize_t removeAt(size_t index) { return removeItemsAt(index, 1); }
    void clear() { mItems.clear(); }

    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }
    auto begin() { return mItems.begin(); }
    auto end() { return mItems.end(); }

private:
    size_t checked(size_t index) const {
        if (index >= mItems.size()) {
            abort();
        }
        return index;
    }

    std::vector<T> mItems;
};

}  // namespace android
