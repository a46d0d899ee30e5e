#pragma once
// The AT commands that the log client answers itself instead of passing them to the modem: time, power,
// event logging, log collection, the log FTP server, the OTA hand-over, a GPIO and remote control. Every other
// line goes on to the modem.
//
// Threads: dispatch() runs on the client's PC-to-modem thread, one line at a time; the event-log switch is
// also set at start, before that thread runs.

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qv_pex_lmc {

inline constexpr const char* kOk = "\r\nOK\r\n";
inline constexpr const char* kError = "\r\n+CME ERROR: 100\r\n";

/// What the commands need of the client: its PC side, the remote-control peer, the OTA peer and the radio.
/// Every wait among them ends when the client stops, so that a command never holds up its shutdown.
struct ClientLink {
    std::function<void(std::string_view reply)> writePc;
    /// Sends a remote-control payload to the peer unit: 0, or a negative error.
    std::function<int(std::span<const char> payload)> sendRemote;
    /// One request to the OTA peer of `deviceType`: 0 with the peer's answer in `reply` (empty when it
    /// answered "OtaOk"), or a negative error (also for no answer at all).
    std::function<int(std::span<const char> request, int deviceType, std::string& reply)> sendOta;
    /// AT+CFUN=0 on the client's AT channel: 0 when the modem said OK.
    std::function<int()> powerOff;
    /// Sleeps `ms` unless the client stops: false once it stops.
    std::function<bool(int ms)> pause;
};

/// The number of comma-separated parameters before the CR, commas inside double quotes not counted.
int countParameters(std::string_view text);

class LocalCommands {
public:
    explicit LocalCommands(ClientLink link) : mLink(std::move(link)) {}

    /// 0 when the line was answered here; 1 when it goes to the modem (no row, no handler for the form, or
    /// the handler passed it on); -1 when it is no AT command of the '^' or '+' kind (it goes on as well).
    int dispatch(std::string_view line);

    /// The event-log switch as read at start.
    void setElogState(int state) { mElogState = static_cast<uint8_t>(state); }
    int elogState() const { return mElogState; }

    struct Row;

private:
    friend struct Handlers;
    void reply(std::string_view text) const { mLink.writePc(text); }
    void ok() const { reply(kOk); }
    void error() const { reply(kError); }

    ClientLink mLink;
    uint32_t mQvmfun = 0;
    uint32_t mRcvr = 0;
    uint32_t mPowerctl = 0;
    std::atomic<uint8_t> mElogState{0};
    uint8_t mFtpState = 0;
    int mFtpPid = -1;
};

}  // namespace qv_pex_lmc
