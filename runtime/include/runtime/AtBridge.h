#pragma once
// The dispatch from a command identifier to its operation of the modem's hw_at_t, and the conversion of the
// modem's reports into command values: what the transmission daemon's ATCommands and the setting service's radio
// devices share. The daemon owns one AtBridge and listens to its events.
//
// sendCommand() runs on the daemon's command threads (several at once; the AT channel orders them). onATEvent()
// runs on the AT reader thread with a value that lives only for the call; it must return quickly and must not wait
// for an AT reply.

#include "runtime/HwAt.h"
#include "runtime/MsgData.h"

namespace runtime {

class AtEventListener {
public:
    /// One modem report: its AT event id (AT_EVENT_*), the event command id (MSG_ID_EVT_*) and its value.
    virtual void onATEvent(int eventId, int msgId, MsgData& value) = 0;
    virtual ~AtEventListener() = default;
};

class AtBridge {
public:
    /// `listener` (not owned, may be null) must outlive the open channel. `radioEvents` orders the fields of the
    /// radio measurement events' text.
    explicit AtBridge(AtEventListener* listener, RadioTextOrder radioEvents = RadioTextOrder::Command);
    /// Closes the channel, which joins the AT reader.
    ~AtBridge();
    AtBridge(const AtBridge&) = delete;
    AtBridge& operator=(const AtBridge&) = delete;

    /// Opens the AT table on the first 64 characters of `devName`. 0; -2 null name; -1 the table cannot be opened.
    int open(const char* devName);
    void close();
    bool isOpen() const { return mHld != nullptr; }
    hw_at_t* handle() const { return mHld; }
    const char* devName() const { return mDevName; }

    /// Runs the operation of `msgId` (MSG_ID_ENABLE_CFUN to MSG_ID_SEND_AT_CMD). A setting takes its argument
    /// from `request`; a query fills `reply` through its typed setter, so an unchanged reply keeps its text.
    /// A null request (setting) or reply (query) does nothing and gives 0. -4 without an open channel; -2 for an
    /// identifier without operation; otherwise the operation's result. The value classes are those of
    /// CommandTable.h; a failed query leaves the reply as it was, except the pass-through, whose reply becomes
    /// "ERROR".
    int sendCommand(int msgId, const MsgData* request, MsgData* reply);

    /// Converts one event_t into its command id and value and hands it to `listener`. False for an event id
    /// outside 1..5.
    static bool dispatchEvent(const char* event, AtEventListener& listener,
                              RadioTextOrder radioEvents = RadioTextOrder::Command);

private:
    static void atEventCb(char* event, void* ctx);

    AtEventListener* mListener;
    RadioTextOrder mRadioEvents;
    hw_at_t* mHld = nullptr;
    char mDevName[65] = {};
};

}  // namespace runtime
