#pragma once
// ATCommands: the daemon's bridge to the OFDM modem. A command addressed to this daemon is run here as an
// operation of the modem's AT table (through the shared runtime::AtBridge); in the other direction every modem
// event goes to the registered observers and, as a PARAM_EXT_VALUE, to every component that subscribed with
// KOV_ENABLE_EVENT.
//
// sendCommand() runs on the receivers' "Msg Looper" threads, several at once; events arrive on the AT reader
// thread. close() joins that reader: the daemon calls it before the links and components go that events use.

#include <mutex>
#include <vector>

#include <runtime/AtBridge.h>

#include "aal/dpc/Component.h"
#include "aal/setting/SettingsObserver.h"

namespace kov {

class ATCommands final : public runtime::AtEventListener {
public:
    /// Keeps the first 64 characters of `devName`; a null name leaves the bridge unconstructed.
    explicit ATCommands(const char* devName);
    ~ATCommands() override;
    ATCommands(const ATCommands&) = delete;
    ATCommands& operator=(const ATCommands&) = delete;

    /// Opens the AT table. 0; -4 unconstructed; -1 the table cannot be opened.
    int init();
    /// Closes the AT table and so ends the AT reader; no event is delivered afterwards.
    void close();

    int registerObserver(SettingsObserver* observer);
    int unregisterObserver(SettingsObserver* observer);
    /// Runs command `msgId` (5 to 72) with its request and reply values. -2 outside that range or for an id
    /// without operation; else the operation's result.
    int sendCommand(int msgId, const void* request, void* reply);
    int getEvtRemoteReceivers(std::vector<const Component*>& out);

    void onATEvent(int eventId, int msgId, runtime::MsgData& value) override;

private:
    int enableEvent(const void* request);

    bool mConstructedDone = false;
    std::mutex mRecvMutex;
    std::vector<const Component*> mRemoteReceivers;
    std::mutex mObsMutex;
    std::vector<SettingsObserver*> mObservers;
    char mDevName[65] = {};
    runtime::AtBridge mBridge;
};

}  // namespace kov
