#pragma once
// Msg: the fixed container of the daemon's private data protocol, a 24-byte header and 231 bytes of payload in
// 255 bytes. Links of that protocol carry no framing of their own yet, so nothing builds or reads one on the
// routing path. The header names its components by their unique ids in this daemon's registry: they mean
// nothing to another process.

#include <cstdint>

#include "aal/dpc/Component.h"

namespace kov {

class Msg {
public:
    static constexpr uint32_t MAGIC_NUM = 0xABCDEF;
    static constexpr unsigned MAX_MSG_PACKET_SIZE = 255;

    struct MsgHeader {
        uint32_t magic;
        int32_t msgId;
        Component::UniqueId target;
        Component::UniqueId component;  // the sender
        int32_t msgIndex;
        int32_t msgTotal;
    };
    static_assert(sizeof(MsgHeader) == 24);
    static constexpr unsigned PAYLOAD_SIZE = MAX_MSG_PACKET_SIZE - sizeof(MsgHeader);

    Msg() { init(0, Component::null(), 1, 1); }
    explicit Msg(const Component& target) { init(0, target, 1, 1); }
    Msg(int msgId, const Component& target) { init(msgId, target, 1, 1); }
    Msg(int msgId, const Component& target, int msgIndex, int msgTotal) { init(msgId, target, msgIndex, msgTotal); }
    /// A copy of received bytes: 1 to 255 bytes whose first word is MAGIC_NUM; anything else leaves it zero.
    Msg(const char* raw, unsigned size);
    Msg(const Msg& other) { *this = other; }
    Msg& operator=(const Msg& other);
    bool operator==(const Msg& other) const;

    /// Zeroes the container and writes the header, the own component as sender.
    void init(int msgId, const Component& target, int msgIndex, int msgTotal);
    /// -2 for null data, 0 bytes or more than the payload holds; else 0.
    int setPayload(const void* data, unsigned length);

    char* getPayloadPtr() { return mMsgData + sizeof(MsgHeader); }
    const char* getPayloadPtrConst() const { return mMsgData + sizeof(MsgHeader); }
    static constexpr unsigned getPayloadSize() { return PAYLOAD_SIZE; }
    const char* getRawData() const { return mMsgData; }
    static constexpr unsigned getRawDataSize() { return MAX_MSG_PACKET_SIZE; }

    void setMsgId(int msgId);
    int getMsgId() const { return header().msgId; }
    void setTargetComponent(const Component& target);
    const Component& getTargetComponent() const;
    const Component& getComponent() const;

    // Readers of a raw buffer; neutral values for a null one.
    static uint32_t getMagic(const char* raw);
    static int getMsgId(const char* raw);
    static const Component& getTargetComponent(const char* raw);
    static const Component& getComponent(const char* raw);
    static char* getPayloadPtr(char* raw) { return raw ? raw + sizeof(MsgHeader) : nullptr; }
    static const char* getPayloadPtrConst(const char* raw) { return raw ? raw + sizeof(MsgHeader) : nullptr; }

private:
    static MsgHeader headerOf(const char* raw);
    MsgHeader header() const { return headerOf(mMsgData); }
    void setHeader(const MsgHeader& header);

    char mMsgData[MAX_MSG_PACKET_SIZE] = {};
};

}  // namespace kov
