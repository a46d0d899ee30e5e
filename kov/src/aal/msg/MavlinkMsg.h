#pragma once
// MavlinkMsg: the common base of the three daemon command messages (PARAM_EXT_SET, _ACK and _VALUE). A receiver
// builds one from every such frame it parses; it parses when its param_id names a daemon component, its
// param_value begins with a catalogue text, and the class accepts that command and its value. The base also
// holds what every sender shares: the header ids, the param_id rule and the write toward the next hop.
//
// An object is built on a receiver's "Data Looper" and then used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string_view>

#include <mavlink.h>

#include <runtime/CommandTable.h>
#include <runtime/MsgData.h>
#include <runtime/ParamExt.h>

#include "aal/dpc/Component.h"

namespace kov {

class MavlinkMsg {
public:
    static constexpr unsigned MAX_PARAM_ID_LEN = runtime::MAX_PARAM_ID_LEN;
    static constexpr unsigned MAX_PARAM_VALUE_LEN = runtime::MAX_PARAM_VALUE_LEN;

    virtual ~MavlinkMsg() = default;
    MavlinkMsg(const MavlinkMsg&) = delete;
    MavlinkMsg& operator=(const MavlinkMsg&) = delete;

    bool getInited() const { return mInitDone; }
    int getMsgId() const { return mMsgId; }
    /// The param_id as received (at most 16 characters).
    std::string_view getParamId() const { return runtime::fieldText(mParamId); }
    const runtime::MsgData* getMsgData() const { return mData.get(); }
    runtime::MsgData* getMsgReply() { return mReply.get(); }
    /// The sender, from the frame's header ids.
    const Component& getComponent() const { return *mComponent; }

    /// The component named by the frame's own target fields, for the messages of the common dialect that have
    /// them; the null component for every other message.
    static const Component& getTargetComponent(const mavlink_message_t* frame);
    /// True when the frame's header ids are those of `component`.
    static bool isFrom(const mavlink_message_t* frame, const Component& component);

protected:
    MavlinkMsg() : mComponent(&Component::null()) {}

    /// The steps every class shares, on the frame's param_id and param_value: the name must be a daemon's,
    /// the sender is taken, the command looked up and handed to parseCommand().
    bool parse(const mavlink_message_t* frame, const char (&paramId)[MAX_PARAM_ID_LEN],
               const char (&paramValue)[MAX_PARAM_VALUE_LEN]);
    /// Accepts or refuses one command of the catalogue with the text after its name.
    virtual bool parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) = 0;

    /// Parses `text` into a fresh value of `valueClass`; null when the class rejects it.
    static std::unique_ptr<runtime::MsgData> parseValue(runtime::ValueClass valueClass, std::string_view text);

    void setComponent(const mavlink_message_t* frame);
    static uint8_t getMavlinkSystemId(const Component& target);
    static uint8_t getMavlinkComponentId(const Component& target);
    static void setParamId(char (&paramId)[MAX_PARAM_ID_LEN], const Component& target);
    /// "<name>" or "<name>,<value text>" of command `msgId`, at most 126 characters.
    static void setParamValue(char (&paramValue)[MAX_PARAM_VALUE_LEN], int msgId, const runtime::MsgData* value);
    /// Serialises the frame and queues it toward `target`. -4 without a link manager, else LinkManager::write.
    static int write(const mavlink_message_t* frame, const Component& target);

    bool mInitDone = false;
    char mParamId[MAX_PARAM_ID_LEN] = {};
    char mParamValue[MAX_PARAM_VALUE_LEN] = {};
    int mMsgId = MSG_ID_INVALID;
    std::unique_ptr<runtime::MsgData> mData;
    std::unique_ptr<runtime::MsgData> mReply;
    const Component* mComponent;
};

}  // namespace kov
