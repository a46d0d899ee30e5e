#pragma once
// LinkBase: what every link of kov shares, on top of the runtime's Link and its two rings: a state, the
// observers that get the received bytes (a link's receiver; every observer is handed the read buffer, whose one
// consumer it is), and the cipher stages of an encrypted link, put in place at open(). A region that the driver
// would not take is tried again at once up to Settings::PackageSendingRetries times and then dropped.
//
// Unlike zor::LinkBase (the setting service's single link to this daemon, which hands its bytes to one data
// receiver and keeps unsent bytes for the next try), this is the base of every serial, UDP and Binder link of the
// link table, with observers, states and encryption.
//
// Threads: see runtime::Link; observers are called on the read buffer's (or decryption stage's) thread with
// mObsMutex held. Each link class calls stop() first in its destructor, after the link manager has closed the
// driver.

#include <mutex>
#include <vector>

#include <runtime/Link.h>

#include "aal/links/LinkAttribute.h"
#include "aal/links/LinkObserver.h"

namespace kov {

class LinkBase : public runtime::Link {
public:
    LinkBase();

    /// The base part of every link's open: puts the cipher stages in place for an encrypted link. 0, or the
    /// buffer's code when a stage could not be installed (the link must then not open).
    virtual int open(LinkAttribute* attr);
    virtual int close() = 0;
    virtual int getAttr(LinkAttribute* attr) = 0;
    virtual int setAttr(LinkAttribute* attr) = 0;
    virtual int setState(LinkAttribute::LinkState state) = 0;

    int registerObserver(LinkObserver* observer);
    int unregisterObserver(LinkObserver* observer);
    LinkAttribute::LinkState getState() const { return mState; }

protected:
    /// Hands the read buffer to every observer, in registration order.
    void readBufferReady(runtime::CBuffer* buffer) override;

    std::mutex mLock;  // state changes and driver use of the link class
    LinkAttribute::LinkState mState = LinkAttribute::LINK_STATE_INACTIVE;

private:
    /// -4 unless initialised, -2 for a null observer, else 0.
    int checkObserverCall(const LinkObserver* observer) const;

    std::mutex mObsMutex;
    std::vector<LinkObserver*> mObservers;
};

}  // namespace kov
