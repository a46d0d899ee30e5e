#pragma once
// The description of one link between the own component and one peer: the common fields, and the serial and UDP
// variants that the settings loader makes from the link configuration (the Binder variant is the Binder
// service's, in service/BinderLink.h). Plain values, copied by the link manager into links and receivers.

#include <cstring>
#include <string_view>

#include "aal/dpc/Component.h"

namespace kov {

class LinkAttribute {
public:
    using LinkId = int;
    static constexpr LinkId LINKID_UNALLOC = 0;
    enum LinkType { LINK_TYPE_UDP = 0, LINK_TYPE_UART = 1, LINK_TYPE_BINDER = 2, LINK_TYPE_MAX = 3 };
    enum LinkState { LINK_STATE_INACTIVE = 0, LINK_STATE_ACTIVE = 1 };
    enum LinkDataType { LINK_DATA_TYPE_CTRL = 0, LINK_DATA_TYPE_STRM = 1, LINK_DATA_TYPE_MAX = 2 };
    enum DataProtocol { DATA_PROTOCOL_MAVLINK = 0, DATA_PROTOCOL_PRIVATE = 1 };

    LinkAttribute() = default;
    virtual ~LinkAttribute() = default;
    LinkAttribute(const LinkAttribute&) = default;
    /// Copies the seven common fields only, also when assigning a variant through its base.
    LinkAttribute& operator=(const LinkAttribute&) = default;

    LinkId getLinkId() const { return mLinkId; }
    void setLinkId(LinkId id) { mLinkId = id; }
    LinkType getLinkType() const { return mLinkType; }
    LinkState getLinkState() const { return mLinkState; }
    void setLinkState(LinkState state) { mLinkState = state; }
    LinkDataType getLinkDataType() const { return mLinkDataType; }
    void setLinkDataType(LinkDataType type) { mLinkDataType = type; }
    DataProtocol getDataProtocol() const { return mDataProtocol; }
    void setDataProtocol(DataProtocol protocol) { mDataProtocol = protocol; }
    const Component& getComponent() const { return mComponent ? *mComponent : Component::null(); }
    void setComponent(const Component& component) { mComponent = &component; }
    bool isEncryptEnabled() const { return mEncryptEnabled; }
    void setEncryptEnabled(bool enabled) { mEncryptEnabled = enabled; }

protected:
    explicit LinkAttribute(LinkType type) : mLinkType(type) {}

    /// Copies text into a fixed field of 16 bytes: at most 15 characters, always terminated.
    static void copyName(char (&field)[16], const char* text) {
        memset(field, 0, sizeof(field));
        if (text) {
            strncpy(field, text, sizeof(field) - 1);
        }
    }

private:
    LinkId mLinkId = LINKID_UNALLOC;
    LinkType mLinkType = LINK_TYPE_MAX;
    LinkState mLinkState = LINK_STATE_INACTIVE;
    LinkDataType mLinkDataType = LINK_DATA_TYPE_CTRL;
    DataProtocol mDataProtocol = DATA_PROTOCOL_MAVLINK;
    const Component* mComponent = nullptr;  // not owned; null reads as the null component
    bool mEncryptEnabled = false;
};

class UARTLinkAttribute final : public LinkAttribute {
public:
    UARTLinkAttribute() : LinkAttribute(LINK_TYPE_UART) {}
    UARTLinkAttribute(const char* devName, int baudRate, int dataBits, int stopBits, int parity, int flowControl)
        : LinkAttribute(LINK_TYPE_UART),
          mBaudRate(baudRate),
          mDataBits(dataBits),
          mStopBits(stopBits),
          mParity(parity),
          mFlowControl(flowControl) {
        copyName(mDevName, devName);
    }

    int mBaudRate = 115200;
    int mDataBits = 8;
    int mStopBits = 1;
    int mParity = 'N';
    int mFlowControl = 0;
    char mDevName[16] = {};
};

class UDPLinkAttribute final : public LinkAttribute {
public:
    UDPLinkAttribute() : LinkAttribute(LINK_TYPE_UDP) {}
    UDPLinkAttribute(const char* ipAddr, int port, bool isServer)
        : LinkAttribute(LINK_TYPE_UDP), mPort(port), mIsServer(isServer) {
        copyName(mIpAddr, ipAddr);
    }

    char mIpAddr[16] = {};
    int mPort = 0;
    bool mIsServer = false;
};

}  // namespace kov
