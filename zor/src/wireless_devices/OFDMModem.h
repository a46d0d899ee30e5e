#pragma once
// What the OFDM master and slave devices share: the modem's AT bridge on the configured port, the lock that
// makes each device operation whole, the radio-off/radio-on bracket around password and type changes, the
// password and report set-up, the raw commands and the event log switches.
//
// A device takes lock() for the whole of each operation, so the processor task, the pairing task and the status
// timer never interleave their brackets. Events come on the AT reader thread, which never takes that lock.

#include <functional>
#include <mutex>
#include <string_view>

#include "runtime/AtBridge.h"

namespace zor {

/// Longest access password the modem holds, and the buffer that holds one.
constexpr size_t kModemPasswordLen = 65;
using ModemPassword = char[kModemPasswordLen + 1];

class OFDMModem : public runtime::AtEventListener {
public:
    using EventSink = std::function<void(int eventId, const runtime::MsgData& value)>;

    /// Opens the AT channel on the settings' ATDevName; a failure is logged and every command then gives -4.
    explicit OFDMModem(EventSink sink);
    /// Closes the channel (joining its reader), so no event arrives afterwards.
    ~OFDMModem() override;

    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mOpLock); }

    int send(int msgId, const runtime::MsgData* request, runtime::MsgData* reply);

    /// How a bracket reports a failed radio switch: the start-up and type changes name the step, the slave's
    /// connect and disconnect do not.
    enum class CfunLog { OpenClose, Plain };

    /// Radio off, `change`, radio on. The radio goes back on also when the change fails; the first failure
    /// is the result.
    int cfunBracket(const std::function<int()>& change, CfunLog log = CfunLog::OpenClose);
    /// The modem's current access password into `out` (terminated).
    int readPassword(ModemPassword& out);
    /// Programs `password` inside the bracket. -2, with nothing sent, for an empty password or one with a
    /// quote or control character.
    int programPassword(std::string_view password, CfunLog log = CfunLog::OpenClose);
    /// The bracket around the device type and the default access password.
    int setDefaultConnect(int deviceType, std::string_view password);
    /// Switches radio-parameter reports on when they are off.
    int ensureRadioReports();
    /// A raw command; a modem ERROR counts as a failure. `reply` (may be null) takes the reply text.
    int sendAt(const char* command, std::string* reply);
    /// The default radio set-up; the first failing command ends it. `withMsc` adds the two modem switches
    /// that only the master sends.
    int sendRadioDefaults(bool withMsc);
    /// Enabling sends nothing; disabling switches the radio off.
    int enableDevice(bool on);
    int enableElog(bool on);
    int getElogStatus(bool* on);

    void onATEvent(int eventId, int msgId, runtime::MsgData& value) override;

private:
    EventSink mSink;
    std::mutex mOpLock;
    // zor reports radio measurements in the record's order, rssi first (unlike the command text).
    runtime::AtBridge mBridge{this, runtime::RadioTextOrder::Record};
};

/// "/data/zor.5mb" selects the 5 MHz channel at start.
bool fiveMegahertzSelected();
/// Reads exactly `want` bytes from the start of `path`: 0, -1 when it cannot be opened, -2 when it is shorter.
int readHead(const char* path, char* out, size_t want);
/// ASCII upper case, in place.
void toUpper(char* text, size_t len);

}  // namespace zor
