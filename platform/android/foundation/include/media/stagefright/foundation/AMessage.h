#pragma once
// AMessage: a message for a handler: a code (`what`), its target and named values (plain pointers and
// reference-counted objects). post() queues it on the target's loop. A message is filled by one thread
// and then posted; the loop's thread reads it.

#include <cstdint>
#include <string>
#include <vector>

#include "media/stagefright/foundation/ALooper.h"

namespace android {

struct AMessage : public RefBase {
    AMessage();
    explicit AMessage(uint32_t what, const sp<const AHandler>& handler = nullptr);

    void setWhat(uint32_t what) { mWhat = what; }
    uint32_t what() const { return mWhat; }
    /// The handler, and through it the loop, that the message goes to.
    void setTarget(const sp<const AHandler>& handler);

    /// A pointer that the message carries but does not own.
    void setPointer(const char* name, void* value);
    bool findPointer(const char* name, void** value) const;
    /// An object that the message holds a strong reference to until it is destroyed.
    void setObject(const char* name, const sp<RefBase>& object);
    bool findObject(const char* name, sp<RefBase>* object) const;

    /// Queues the message on its target's loop, due after `delayUs` microseconds. -ENOENT when the
    /// target is not registered with a living loop.
    status_t post(int64_t delayUs = 0);

protected:
    ~AMessage() override = default;

private:
    friend class ALooper;

    struct Item {
        std::string name;
        void* pointer = nullptr;
        sp<RefBase> object;
        bool isObject = false;
    };
    Item& item(const char* name);
    const Item* find(const char* name, bool isObject) const;
    /// Hands the message to its handler, unless that is gone or no longer registered.
    void deliver();

    uint32_t mWhat = 0;
    ALooper::handler_id mTarget = 0;
    wp<AHandler> mHandler;
    wp<ALooper> mLooper;
    std::vector<Item> mItems;
};

}  // namespace android
