#pragma once
// qv-dump: collects the memory dump of a crashed modem over the dump device, packs it into
// /data/local/log-modem-<time>.tgz and announces start and end with a broadcast. rvxd starts it and watches
// persist.marivold.dump.finish, which reads "0" while a dump runs and "1" at every end.
//
// Threads: the main thread runs run(); the collector's receive and save threads, the time-out's timer thread.

#include <ctime>
#include <memory>

#include "Collector.h"
#include "DumpConfig.h"
#include "DumpConversation.h"
#include "DumpTimeout.h"
#include "common/UniqueFd.h"

namespace qv_dump {

/// Exit status when the run could not be set up after its devices were opened.
inline constexpr int kExitSetupFailed = 21;

class QvDump {
public:
    QvDump();
    ~QvDump();
    QvDump(const QvDump&) = delete;
    QvDump& operator=(const QvDump&) = delete;

    /// The whole program: returns its exit status.
    int run(int argc, char** argv);

private:
    /// Opens the devices, makes the ring and the folders, starts the threads. 0; -118 when a device could
    /// not be opened; kExitSetupFailed for a later failure.
    int start();
    bool sendFirstRequest();
    /// Stops the run, packs and announces what it got, and marks the end. Returns `status`.
    int shutdown(bool started, int status);
    void announceStart();
    void setFinish(const char* value);

    DumpConfig mConfig;
    collector::Collector mCollector;
    common::UniqueFd mModem;
    std::unique_ptr<DumpConversation> mConversation;
    std::unique_ptr<DumpTimeout> mTimeout;
    time_t mHappenTime = 0;
    bool mPidFileWritten = false;
};

}  // namespace qv_dump
