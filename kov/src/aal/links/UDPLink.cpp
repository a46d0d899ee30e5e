#include "aal/links/UDPLink.h"

#include <cstring>

#include <runtime/Log.h>

namespace kov {

int UDPLink::open(LinkAttribute* attr) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!attr || attr->getLinkType() != LinkAttribute::LINK_TYPE_UDP) {
        return -2;
    }
    if (LinkBase::open(attr) != 0) {
        return -2;
    }
    auto* udp = static_cast<UDPLinkAttribute*>(attr);
    udp_attr_t config{};
    memcpy(config.ip_addr, udp->mIpAddr, sizeof(config.ip_addr));
    config.ip_port = udp->mPort;
    config.is_server = udp->mIsServer;
    udp_t* handle = udp_open(&config, allocBufferCb, fillBufferDoneCb, callbackContext());
    if (!handle) {
        LOGW("Failed to call udp_open!");
        return -1;
    }
    if (!udp->isEncryptEnabled()) {
        // A plain datagram holds whole frames, and its receiver frames each on its own. (On an encrypted link the
        // receiver reads the decryption stage's stream instead.)
        trackDatagramEnds();
        udp_set_datagram_done(handle, datagramDoneCb);
    }
    std::lock_guard lock(mLock);
    mDriver.attach(handle);
    mLinkAttr = *udp;
    return 0;
}

}  // namespace kov
