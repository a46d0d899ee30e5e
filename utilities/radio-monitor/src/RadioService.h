#pragma once
// The radio monitor's service: handlers of the modem's reports, the modem reset after a modem exception, the
// timed re-application of the radio ids and password, the log client on the board UART, and the USB and
// Ethernet interface set-up on uevents.
//
// Threads: run() is the main thread's uevent loop; the handlers run on libqvradio's reader thread; a modem
// exception runs a reset thread (one at a time, the last one joined when the next starts); the eth0 thread and
// the recovery timer thread come and go. All of them are joined by the destructor.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "NetConfig.h"
#include "common/UeventListener.h"
#include "qvradio/radioctrl.h"

namespace radio_monitor {

struct Settings {
    /// The general device id that a unit of each device type (0, 1) carries when its radio ids may be
    /// re-applied: 10 hexadecimal digits.
    std::string generalIds[2] = {"4B4C000001", "4B4C000002"};
    std::chrono::milliseconds recoveryDelay{40'000};
    std::chrono::milliseconds resetSettle{5'000};
    /// How long rvxd may take to announce the reset (^DMRST) after AT^DSRST.
    std::chrono::milliseconds resetAnswerLimit{10'000};
    std::chrono::milliseconds eth0Poll{1'000};
    /// How often the AT channel's set-up is tried again after a reset, until rvxd's port is back.
    std::chrono::milliseconds setupRetry{3'000};
};

class RadioService {
public:
    explicit RadioService(Settings settings = {}, NetActions actions = NetActions::system());
    ~RadioService();
    RadioService(const RadioService&) = delete;
    RadioService& operator=(const RadioService&) = delete;

    /// Registers the handlers, looks at the USB state and the log-client GPIO, starts the eth0 thread.
    /// Returns 0, or -1 when the AT channel or the eth0 thread could not be set up.
    int start();

    /// Waits on uevents until the socket fails or stop() is called, then releases the library. Returns 0, or
    /// 1 when the socket could not be opened.
    int run();

    /// Ends run() and every waiting thread.
    void stop();

    /// One uevent, NUL-separated as the kernel sends it: updates the USB state and configures rndis0.
    void handleUevent(std::string message);
    int usbState() const { return mUsbState; }

    // The report handlers' work.
    void onExceptInfo();
    void onSyncState(int state);
    int compareGeneralId(const std::string& builtIn);
    int startTimedRecovery(int argument);

    /// Waits until the reset thread that ran last has ended (tests).
    void joinResets();
    /// A reset thread is at work (tests).
    bool resetRunning() const { return mResetRunning; }

private:
    void readUsbState();
    void startLogClientIfAsked();
    void exceptionProcessLoop();
    /// Sets up the AT channel, again every setupRetry until rvxd's port is back. False when stopped first.
    bool setUpChannel();
    /// AT^DSRST on rvxd's reset port. True when the reset goes on: rvxd announced it, or said nothing.
    bool resetModem();
    void judgeEth0UpLoop();
    void judgeTimeoutLoop();
    void recoveryCfStatus();
    /// Sleeps `d` unless stop() comes first. False when stopped.
    bool sleepFor(std::chrono::milliseconds d);

    static const radioctrl_callbacks kCallbacks;
    static std::atomic<RadioService*> sInstance;

    Settings mSettings;
    NetConfig mNet;
    common::UeventListener mUevents;
    std::atomic<int> mUsbState{0};
    std::atomic<bool> mRecoveryRunning{false};
    std::atomic<bool> mResetRunning{false};
    std::atomic<bool> mStopping{false};

    std::mutex mLock;  // the threads and the stop wake-up
    std::condition_variable mWake;
    std::thread mReset;
    std::thread mEth0;
    std::thread mRecovery;
};

}  // namespace radio_monitor
