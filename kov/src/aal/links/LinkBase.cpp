#include "aal/links/LinkBase.h"

#include <algorithm>

#include <runtime/Log.h>

#include "aal/setting/Settings.h"

namespace kov {

LinkBase::LinkBase()
    : runtime::Link(runtime::WritePolicy::dropAfterRetries(Settings::PackageSendingRetries), LOG_LEVEL_WAR) {}

int LinkBase::open(LinkAttribute* attr) {
    if (!attr || !attr->isEncryptEnabled()) {
        return 0;
    }
    return enableCipherStages();
}

int LinkBase::checkObserverCall(const LinkObserver* observer) const {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!observer) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    return 0;
}

int LinkBase::registerObserver(LinkObserver* observer) {
    if (const int ret = checkObserverCall(observer); ret != 0) {
        return ret;
    }
    std::lock_guard lock(mObsMutex);
    if (std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end()) {
        LOGI("Observer has been registered!");
        return 0;
    }
    mObservers.push_back(observer);
    if (runtime::DatagramEnds* ends = datagramEnds()) {
        observer->readsDatagrams(ends);
    }
    return 0;
}

int LinkBase::unregisterObserver(LinkObserver* observer) {
    if (const int ret = checkObserverCall(observer); ret != 0) {
        return ret;
    }
    std::lock_guard lock(mObsMutex);
    std::erase(mObservers, observer);
    return 0;
}

void LinkBase::readBufferReady(runtime::CBuffer* buffer) {
    std::lock_guard lock(mObsMutex);
    for (LinkObserver* observer : mObservers) {
        observer->dataReceived(LinkObserver::LINK_EVENT_DATA_RECEIVED, 0, buffer);
    }
}

}  // namespace kov
