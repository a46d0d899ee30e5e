#include "aal/setting/ATCommands.h"

#include <algorithm>
#include <cstring>

#include <runtime/Log.h>

#include "aal/msg/MavlinkParamExtValueMsg.h"
#include "aal/msg/MsgDataEvtEnabledState.h"

namespace kov {

ATCommands::ATCommands(const char* devName) : mBridge(this) {
    if (devName) {
        strncpy(mDevName, devName, sizeof(mDevName) - 1);
        mConstructedDone = true;
    }
}

ATCommands::~ATCommands() {
    close();
}

int ATCommands::init() {
    if (!mConstructedDone) {
        return -4;
    }
    if (mBridge.open(mDevName) != 0) {
        return -1;
    }
    // The modem service attaches a port to a modem channel, and passes that channel the modem's reports, only
    // once the port has sent something; a daemon that only listens would never hear of an event. Asking for
    // the reports on this channel attaches it and switches them on whatever the modem's default is. The
    // answer is not waited for: the command is outside the reply table, so its "OK" goes to the report parser,
    // which ignores it.
    char reply[256] = {};
    if (hw_at_t* at = mBridge.handle(); at->send_command(at, "AT^DLKS=1", reply, sizeof(reply)) != 0) {
        LOGW("Failed to switch the modem's reports on for %s\n", mDevName);
    }
    return 0;
}

void ATCommands::close() {
    mBridge.close();
}

int ATCommands::registerObserver(SettingsObserver* observer) {
    if (!observer) {
        return -2;
    }
    std::lock_guard lock(mObsMutex);
    if (std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end()) {
        return -5;
    }
    mObservers.push_back(observer);
    return 0;
}

int ATCommands::unregisterObserver(SettingsObserver* observer) {
    if (!observer) {
        return -2;
    }
    std::lock_guard lock(mObsMutex);
    auto found = std::find(mObservers.begin(), mObservers.end(), observer);
    if (found == mObservers.end()) {
        return -6;
    }
    mObservers.erase(found);
    return 0;
}

int ATCommands::sendCommand(int msgId, const void* request, void* reply) {
    if (msgId < MSG_ID_ENABLE_CFUN || msgId > MSG_ID_ENABLE_EVENT) {
        return -2;
    }
    if (msgId == MSG_ID_ENABLE_EVENT) {
        return enableEvent(request);
    }
    return mBridge.sendCommand(msgId, static_cast<const runtime::MsgData*>(request),
                               static_cast<runtime::MsgData*>(reply));
}

// A component is listed at most once; subscribing again moves it to the end.
int ATCommands::enableEvent(const void* request) {
    if (!request) {
        return 0;
    }
    const auto& state = *static_cast<const MsgDataEvtEnabledState*>(request);
    const Component& component = state.getComponent();
    if (component == Component::null()) {
        return -2;
    }
    std::lock_guard lock(mRecvMutex);
    std::erase_if(mRemoteReceivers, [&](const Component* listed) { return *listed == component; });
    if (state.getEnabled()) {
        mRemoteReceivers.push_back(&component);
    }
    return 0;
}

int ATCommands::getEvtRemoteReceivers(std::vector<const Component*>& out) {
    std::lock_guard lock(mRecvMutex);
    out = mRemoteReceivers;
    return 0;
}

void ATCommands::onATEvent(int /*eventId*/, int msgId, runtime::MsgData& value) {
    {
        std::lock_guard lock(mObsMutex);
        for (SettingsObserver* observer : mObservers) {
            observer->onNotify(msgId, &value);
        }
    }
    std::lock_guard lock(mRecvMutex);
    for (const Component* component : mRemoteReceivers) {
        MavlinkParamExtValueMsg::send(msgId, &value, *component);
    }
}

}  // namespace kov
