#pragma once
// PARAM_EXT_ACK: the answer to a daemon command. A receiver parses one only to decide where a received answer
// goes; send() answers a command this daemon executed, on the receiver's "Msg Looper" thread.

#include "aal/msg/MavlinkMsg.h"

namespace kov {

class MavlinkParamExtAckMsg final : public MavlinkMsg {
public:
    /// param_result of a failed command: outside the common dialect's PARAM_ACK values on purpose.
    static constexpr uint8_t RESULT_FAILED = 4;

    explicit MavlinkParamExtAckMsg(const mavlink_message_t* frame);

    uint8_t getParamResult() const { return mParamResult; }

    /// Answers command `msgId` with result 0 (accepted) or 4 (any non-zero `result`). -2 for an id without an
    /// answer or a missing value; -4 without a link manager; else LinkManager::write.
    static int send(int msgId, const runtime::MsgData* data, const runtime::MsgData* reply, int result,
                    const Component& target);

private:
    bool parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) override;

    uint8_t mParamResult = 0;
};

}  // namespace kov
