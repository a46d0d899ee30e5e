#pragma once
// What a link hands its received bytes to: the receiver bound to it. dataReceived() is called on the link's read
// buffer's consumer thread (or the Binder service's for a client) with the buffer to read from; the observer is
// that buffer's only consumer.

#include <atomic>

#include <runtime/DatagramEnds.h>

#include "aal/links/LinkAttribute.h"

namespace kov {

class LinkObserver {
public:
    enum LinkEvent {
        LINK_EVENT_ATTR_CHANGED = 0,
        LINK_EVENT_QUAL_FINE = 1,
        LINK_EVENT_QUAL_POOR = 2,
        LINK_EVENT_QUAL_NORES = 3,
        LINK_EVENT_DATA_RECEIVED = 4,
    };
    /// No MAVLink parsing channel (a private-protocol link).
    static constexpr int INVALID_CHANNEL = -1;

    explicit LinkObserver(int channel) : mChannel(channel) {}
    virtual ~LinkObserver() = default;
    LinkObserver(const LinkObserver&) = delete;
    LinkObserver& operator=(const LinkObserver&) = delete;

    int getChannel() const { return mChannel; }
    /// Takes a copy of the common fields of the link's attribute (its peer is the link component). Owners call it
    /// on their own thread; the link component may be read meanwhile on the observer's threads.
    void attachLinkAttr(const LinkAttribute* attr) {
        mLinkAttr = *attr;
        mLinkComponent = &attr->getComponent();
    }
    const LinkAttribute& getLinkAttr() const { return mLinkAttr; }
    /// The component at the far end of the link, for any thread.
    const Component& linkComponent() const { return *mLinkComponent.load(std::memory_order_acquire); }

    virtual void dataReceived(int event, int arg, void* data) = 0;
    /// The link is a datagram link: `ends` tells where its datagrams end in the buffer handed to dataReceived().
    /// Called at registration, before data flows.
    virtual void readsDatagrams(runtime::DatagramEnds* /*ends*/) {}
    /// Ends every thread of the observer that may still read a buffer of the link. The link manager calls it
    /// after unregistering the observer and before destroying the link.
    virtual void stopReceiving() {}

protected:
    LinkAttribute mLinkAttr;
    std::atomic<const Component*> mLinkComponent{&Component::null()};
    int mChannel;
};

}  // namespace kov
