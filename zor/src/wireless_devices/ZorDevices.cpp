#include "runtime/Log.h"
#include "wireless_devices/ZorMaster.h"
#include "wireless_devices/ZorSlave.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {
namespace {

/// Event ids of the AT layer and of the devices are the same numbers; anything else is no event.
int toZorEvent(int eventId) {
    return eventId > ZOR_INVALID_EVENT && eventId < ZOR_EVENT_MAX ? eventId : ZOR_INVALID_EVENT;
}

}  // namespace

int ZorMaster::setZorMasterObserver(ZorMasterObserver* observer) {
    if (observer == nullptr) {
        LOGW("The input pZorMasterObserver is NULL");
        return -2;
    }
    mZorMasterObserver = observer;
    return 0;
}

int ZorMaster::handled_event_report(int eventId, const MsgData* value) {
    if (value == nullptr) {
        LOGW("The input pmsg_data is NULL\n");
        return -2;
    }
    if (ZorMasterObserver* observer = mZorMasterObserver.load()) {
        observer->handleEventReport(mNetworkId, toZorEvent(eventId), value);
    }
    return 0;
}

int ZorSlave::setZorSlaveObserver(ZorSlaveObserver* observer) {
    if (observer == nullptr) {
        LOGW("The input pZorSlaveObserver is NULL");
        return -2;
    }
    mZorSlaveObserver = observer;
    return 0;
}

int ZorSlave::handled_event_report(int eventId, const MsgData* value) {
    if (value == nullptr) {
        LOGW("The input pmsg_data is NULL\n");
        return -2;
    }
    if (ZorSlaveObserver* observer = mZorSlaveObserver.load()) {
        observer->handleEventReport(mNetworkId, toZorEvent(eventId), value);
    }
    return 0;
}

}  // namespace zor
