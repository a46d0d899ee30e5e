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
    udp_t* handle = udp_open(&config, allocBufferCb, fillBufferDoneCb, this);
    if (!handle) {
        LOGW("Failed to call udp_open!");
        return -1;
    }
    std::lock_guard lock(mLock);
    mHwHandle = handle;
    mLinkAttr = *udp;
    return 0;
}

int UDPLink::writeBytes(const char* data, unsigned len) {
    if (!data || len == 0) {
        LOGW("No data available in the buffer!");
        return -2;
    }
    std::lock_guard lock(mLock);
    if (!mHwHandle) {
        LOGW("UDP driver is not initialized!");
        return -4;
    }
    int ret = mHwHandle->write(mHwHandle, data, len);
    if (ret != 0) {
        LOGW("Failed to call write! ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

}  // namespace kov
