#pragma once
// The USB-state managers: keep one log service instance running per USB serial gadget port while the USB link
// to a PC is configured, acting only through init (ctl.start, ctl.stop, init.svc.<name>). One source serves
// two programs, qv-mla-manager (modem log agents, which it also restarts on SIGUSR2) and qv-lmc-manager (log
// clients), each with its own table.
//
// Threads: main waits for signals (they are blocked and taken by sigtimedwait, so no handler runs any of
// this), the uevent thread starts and stops instances on USB state changes, and in qv-mla-manager a restart
// thread serves SIGUSR2. One lock keeps their start and stop sequences from interleaving.

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/UeventListener.h"

namespace usb_manager {

inline constexpr int kMaxInstances = 6;

struct ManagerTable {
    const char* tag;                                  ///< log tag and process name
    const char* agent;                                ///< process name of the instances
    std::array<const char*, kMaxInstances> services;  ///< init services, index = instance
    const char* skipZeroText;                         ///< logged when instance 0 is kept for the factory test
    const char* stopText;                             ///< logged when the manager ends
    bool mla;  ///< capture services and restart on SIGUSR2 (else SIGUSR2 ends it, and the event-log switch is read)
};

extern const ManagerTable kMlaTable;
extern const ManagerTable kLmcTable;

/// Where the managers read the gadget's state; the defaults are the unit's.
struct UsbPaths {
    const char* portCount = "/sys/class/android_usb/f_serial/serial_port_num";
    const char* state = "/sys/class/android_usb/android0/state";
};

/// The port count from the first character of `path`: a digit, at most kMaxInstances; 0 for a missing or empty
/// file or a character that is no digit.
int readPortCount(const char* path);

class UsbManager {
public:
    explicit UsbManager(const ManagerTable& table, UsbPaths paths = {});
    ~UsbManager();

    /// Runs the manager until SIGINT or SIGTERM (or SIGUSR2 for qv-lmc-manager). Returns the exit status.
    int run();

    int startServices();
    int stopServices(int count);

private:
    /// The start-up check of the gadget state: when configured, all instances are stopped and started again.
    bool checkStateAtStart();
    void readElogCfg();
    void monitorLoop();
    void restartLoop();
    void restart();
    void setCaptureServices(int mode);
    /// Sleeps for `ms` unless the manager is ending; false when it is.
    bool pause(int ms);
    /// Ends and joins the threads; a second call does nothing.
    void shutdown();

    const ManagerTable& mTable;
    UsbPaths mPaths;
    std::mutex mServiceLock;     // start and stop sequences
    std::atomic<int> mCount{0};  // instances counted at the last start, for the next stop

    common::UeventListener mListener;
    pthread_t mMonitor{};
    bool mMonitorStarted = false;

    std::mutex mLock;
    std::condition_variable mWake;
    bool mEnding = false;
    bool mRestartRequested = false;
    std::atomic<bool> mRestarting{false};
    std::thread mRestarter;
};

}  // namespace usb_manager
