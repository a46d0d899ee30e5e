#include "media/stagefright/foundation/AMessage.h"

#include <cerrno>
#include <cstring>

#include "media/stagefright/foundation/AHandler.h"

namespace android {

AMessage::AMessage() = default;

AMessage::AMessage(uint32_t what, const sp<const AHandler>& handler) : mWhat(what) {
    setTarget(handler);
}

void AMessage::setTarget(const sp<const AHandler>& handler) {
    if (handler == nullptr) {
        mTarget = 0;
        mHandler.clear();
        mLooper.clear();
        return;
    }
    mTarget = handler->id();
    mHandler = const_cast<AHandler*>(handler.get());
    mLooper = handler->getLooper();
}

AMessage::Item& AMessage::item(const char* name) {
    for (Item& entry : mItems) {
        if (entry.name == name) {
            entry.pointer = nullptr;
            entry.object.clear();
            entry.isObject = false;
            return entry;
        }
    }
    Item& added = mItems.emplace_back();
    added.name = name;
    return added;
}

const AMessage::Item* AMessage::find(const char* name, bool isObject) const {
    for (const Item& entry : mItems) {
        if (entry.name == name) {
            return entry.isObject == isObject ? &entry : nullptr;
        }
    }
    return nullptr;
}

void AMessage::setPointer(const char* name, void* value) {
    item(name).pointer = value;
}

bool AMessage::findPointer(const char* name, void** value) const {
    const Item* entry = find(name, false);
    if (entry != nullptr) {
        *value = entry->pointer;
    }
    return entry != nullptr;
}

void AMessage::setObject(const char* name, const sp<RefBase>& object) {
    Item& entry = item(name);
    entry.object = object;
    entry.isObject = true;
}

bool AMessage::findObject(const char* name, sp<RefBase>* object) const {
    const Item* entry = find(name, true);
    if (entry != nullptr) {
        *object = entry->object;
    }
    return entry != nullptr;
}

status_t AMessage::post(int64_t delayUs) {
    const sp<ALooper> looper = mLooper.promote();
    if (looper == nullptr) {
        return -ENOENT;
    }
    return looper->post(this, delayUs);
}

void AMessage::deliver() {
    const sp<AHandler> handler = mHandler.promote();
    if (handler == nullptr || handler->id() != mTarget || mTarget == 0) {
        return;
    }
    handler->deliverMessage(this);
}

}  // namespace android
