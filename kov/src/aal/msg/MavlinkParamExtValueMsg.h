#pragma once
// PARAM_EXT_VALUE: the daemon's unsolicited values, the heart-beat between the two daemons and the radio events
// for subscribed components. send() runs on the heart-beat timer thread and on the AT reader thread.

#include "aal/msg/MavlinkMsg.h"

namespace kov {

class MavlinkParamExtValueMsg final : public MavlinkMsg {
public:
    explicit MavlinkParamExtValueMsg(const mavlink_message_t* frame);

    /// Sends a heart-beat (1) or an event (73 to 78). -2 for another id or a missing value; -4 without a link
    /// manager; else LinkManager::write.
    static int send(int msgId, const runtime::MsgData* data, const Component& target);

private:
    bool parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) override;
};

}  // namespace kov
