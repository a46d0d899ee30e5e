/*
 * Keeps a message as one flat byte array and moves header fields in and out of it with memcpy.
 * init() lays down the header, setPayload() fills the bytes behind it, and the setters read the
 * whole header, change one field and write it back. The static readers do the same for a raw
 * buffer that was never wrapped in a Msg.
 */
#include "aal/msg/Msg.h"

#include <cstddef>
#include <cstring>

namespace kov {

Msg::Msg(const char* raw, unsigned size) {
    // The size test stands before getMagic(), which reads four bytes. Rejected input leaves the
    // array at its zero initializer.
    if (raw && size >= 1 && size <= MAX_MSG_PACKET_SIZE && size >= sizeof(uint32_t) && getMagic(raw) == MAGIC_NUM) {
        memcpy(mMsgData, raw, size);
    }
}

Msg& Msg::operator=(const Msg& other) {
    if (this != &other) {
        memcpy(mMsgData, other.mMsgData, sizeof(mMsgData));
    }
    return *this;
}

bool Msg::operator==(const Msg& other) const {
    // Compares all 255 bytes, header and unused payload included.
    return this == &other || memcmp(mMsgData, other.mMsgData, sizeof(mMsgData)) == 0;
}

void Msg::init(int msgId, const Component& target, int msgIndex, int msgTotal) {
    memset(mMsgData, 0, sizeof(mMsgData));
    setHeader({MAGIC_NUM, msgId, target.getUniqueId(), Component::getCurComponent().getUniqueId(), msgIndex, msgTotal});
}

int Msg::setPayload(const void* data, unsigned length) {
    if (!data || length == 0 || length > PAYLOAD_SIZE) {
        return -2;
    }
    // The length is not recorded, and bytes beyond it keep their content: 10 bytes written over 20
    // leave the last 10 in place.
    memcpy(getPayloadPtr(), data, length);
    return 0;
}

void Msg::setMsgId(int msgId) {
    MsgHeader h = header();
    h.msgId = msgId;
    setHeader(h);
}

void Msg::setTargetComponent(const Component& target) {
    MsgHeader h = header();
    h.target = target.getUniqueId();
    setHeader(h);
}

const Component& Msg::getTargetComponent() const {
    return Component::getComponentByUniqueId(header().target);
}

const Component& Msg::getComponent() const {
    return Component::getComponentByUniqueId(header().component);
}

Msg::MsgHeader Msg::headerOf(const char* raw) {
    MsgHeader h{};
    memcpy(&h, raw, sizeof(h));
    return h;
}

void Msg::setHeader(const MsgHeader& h) {
    memcpy(mMsgData, &h, sizeof(h));
}

// Each reader takes only its own field, so a buffer shorter than the header is read no further than that.
template <class Field>
static Field fieldAt(const char* raw, size_t offset) {
    Field value;
    // The caller vouches for offset plus field size: the message id at offset 4 needs 8 bytes, the
    // sender at offset 12 needs 16.
    memcpy(&value, raw + offset, sizeof(value));
    return value;
}

uint32_t Msg::getMagic(const char* raw) {
    return raw ? fieldAt<uint32_t>(raw, offsetof(MsgHeader, magic)) : 0;
}

int Msg::getMsgId(const char* raw) {
    return raw ? fieldAt<int32_t>(raw, offsetof(MsgHeader, msgId)) : 0;
}

const Component& Msg::getTargetComponent(const char* raw) {
    return raw ? Component::getComponentByUniqueId(fieldAt<Component::UniqueId>(raw, offsetof(MsgHeader, target)))
               : Component::null();
}

const Component& Msg::getComponent(const char* raw) {
    return raw ? Component::getComponentByUniqueId(fieldAt<Component::UniqueId>(raw, offsetof(MsgHeader, component)))
               : Component::null();
}

}  // namespace kov
