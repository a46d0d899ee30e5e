#pragma once
// The log client: relays between a PC-side port (a USB serial gadget port, or the board UART when the radio
// module's GPIO says so) and a modem port, answers the local AT commands itself, forwards the kernel's high
// temperature reports to the PC, and carries remote-control messages between the PC and the peer unit of the
// radio link over UDP or TCP.
//
// Threads: the caller of run() (it waits for signals and for a relay loop to end, and then stops the rest),
// modem-to-PC, PC-to-modem, the uevent monitor and the remote-control loop. Every loop waits in poll() on its
// descriptor and on one wake-up descriptor, so a stop needs no signal; the PC side is written under one lock.
// Both devices are non-blocking, and a write waits for room the same way: a PC or modem that stops reading
// holds a writer only until the stop.

#include <netinet/in.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "AgentConfig.h"
#include "LocalCommands.h"
#include "common/UeventListener.h"
#include "common/UniqueFd.h"

namespace qv_pex_lmc {

struct ClientConfig {
    qv_pex_mla::AgentConfig agent;
    int deviceType = 0;
    std::string localAddr;
    std::string peerAddr;
    uint16_t localPort = 4000;
    uint16_t peerPort = 4000;
};

/// The remote-control addresses of this end of the radio link.
void setRemoteAddresses(ClientConfig& config);

/// Waits up to `ms` for one of `signals` (blocked in every thread); false when one came, which is logged.
bool waitOrSignal(const sigset_t& signals, int ms);

class LogClient {
public:
    /// `signals` are the signals that end the client; they are blocked in every thread and taken by run().
    LogClient(ClientConfig config, const sigset_t& signals);
    ~LogClient();

    /// Relays until a loop ends or one of the signals arrives. Returns 0 (-101 for a missing device name).
    int run();

    /// Waits up to `ms` for one of the signals; false when one came (the client is to end).
    bool waitOrSignal(int ms);

    LocalCommands& commands() { return mCommands; }

private:
    int writePc(std::string_view data);
    /// Writes all of `data` to the non-blocking `fd`, waiting for room unless stopped. 0, or -errno
    /// (-ECANCELED for a stop).
    int writeWhole(int fd, std::string_view data);
    int sendRemote(std::span<const char> data);
    int sendOta(std::span<const char> request, int deviceType, std::string& reply);
    /// Runs `io`, a send (`out`) or a receive on the non-blocking socket `fd`, waiting up to `limitMs` for the
    /// socket each time it would block, unless stopped: its result, or -1 (errno ETIMEDOUT for the limit,
    /// ECANCELED for a stop).
    ssize_t socketIo(int fd, bool out, int limitMs, const std::function<ssize_t()>& io);

    void modemToPc();
    void pcToModem();
    void thermalMonitor();
    void remoteLoop();

    int reopenModem(int err);
    void assemble(std::string_view block);
    void dispatch(std::string_view line);
    void relayRemote(std::span<const char> data);

    /// Waits for `fd` to be readable (or writable with `out`), up to `limitMs` when not negative: 1 ready,
    /// 0 stopped, -1 a poll failure or the limit (errno ETIMEDOUT).
    int waitFor(int fd, bool out = false, int limitMs = -1);
    /// Sleeps `ms` unless stopped; false once stopped.
    bool pause(int ms);
    void stop();

    int startRemote();
    bool connectStoppably(int fd, const sockaddr_in& peer, int limitMs = -1);
    void closeRemote();

    ClientConfig mConfig;
    sigset_t mSignals;
    LocalCommands mCommands;

    std::string mPcPath;
    std::string mModemPath;
    std::atomic<int> mPcFd{-1};
    std::atomic<int> mModemFd{-1};
    std::mutex mPcWrite;
    std::atomic<bool> mPcWritten{false};
    std::atomic<bool> mReopening{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mRelayEnded{false};
    common::UniqueFd mWake;  // eventfd: readable once stopping

    std::string mAssembly;
    bool mAssembling = false;

    common::UeventListener mListener;
    std::mutex mRemoteLock;  // the remote-control descriptors below
    int mRemoteSocket = -1;
    int mRemoteConn = -1;

    std::thread mModemThread, mPcThread, mMonitorThread, mRemoteThread;
};

}  // namespace qv_pex_lmc
