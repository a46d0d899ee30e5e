/*
 * Sends a periodic counter to the other end while the role's switch is on. Master and Slave differ
 * only in the switch and the peer they hand to Role; init starts the timer, which calls timesUp on
 * each tick.
 */
#include "main/Role.h"

#include <runtime/Log.h>

#include "aal/dpc/Component.h"
#include "aal/msg/MavlinkParamExtValueMsg.h"
#include "aal/setting/Settings.h"

namespace kov {

// The switch is copied here, so changing the setting later has no effect on this object. The peer
// is kept as a function and looked up at each tick, so the component registry must outlive the
// timer.
Role::Role(bool heartBeat, const Component& (*peer)())
    : mHeartBeat(heartBeat), mPeer(peer), mTimer(std::make_unique<runtime::Timer>()) {
    mConstructedDone = true;
}

Role::~Role() {
    // The heart-beats stop before the object is gone.
    mTimer->stop();
}

bool Role::init() {
    if (!mConstructedDone) {
        return false;
    }
    // A repeated init succeeds without starting the timer a second time.
    if (mInitDone) {
        return true;
    }
    if (mHeartBeat) {
        mTimer->start(this, Settings::HeartBeatIntervalMS);
    }
    mInitDone = true;
    return true;
}

void Role::timesUp() {
    // The first beat carries 0. The counter moves on even when the send fails, so a lost beat
    // shows as a gap in the numbers.
    runtime::MsgDataHeartBeat value(static_cast<int32_t>(mCounter++));
    int ret = MavlinkParamExtValueMsg::send(MSG_ID_HEARTBEAT, &value, mPeer());
    if (ret != 0) {
        LOGW("Failed to call MavlinkParamExtValueMsg::send! ret:0x%x", static_cast<unsigned>(ret));
    }
}

Master::Master() : Role(Settings::HeartBeatfromMaster, &Component::defaultSlave) {}

Slave::Slave() : Role(Settings::HeartBeatfromSlave, &Component::defaultMaster) {}

}  // namespace kov
