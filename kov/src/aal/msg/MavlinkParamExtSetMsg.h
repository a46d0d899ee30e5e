#pragma once
// PARAM_EXT_SET: every request, query and command addressed to a daemon. A parsed object is a daemon command,
// executed by the daemon it names or passed on to it; one that does not parse is ordinary traffic for its target.
// send() builds a request, query or command toward a component, on any thread.

#include "aal/msg/MavlinkMsg.h"

namespace kov {

class MavlinkParamExtSetMsg final : public MavlinkMsg {
public:
    explicit MavlinkParamExtSetMsg(const mavlink_message_t* frame);

    /// The component named by target_component and target_system.
    const Component& getTargetComponent() const { return *mTarget; }

    /// 0, or -2 for an id that is no request, query or command, or a request without data; -4 without a link
    /// manager; else LinkManager::write.
    static int send(int msgId, const runtime::MsgData* data, const Component& target);

private:
    bool parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) override;

    const Component* mTarget;
};

}  // namespace kov
