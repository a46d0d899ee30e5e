#include "QvDump.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "CollectorLog.h"
#include "DumpArchive.h"
#include "SerialSetup.h"
#include "qv_pex_pub/pub_util.h"

namespace qv_dump {

namespace {

constexpr const char* kName = "qv-dump";
constexpr const char* kPidFile = "/data/qv-dump.pid";
constexpr const char* kFinish = "persist.marivold.dump.finish";
constexpr const char* kModem = "/dev/modem";

// What the crash hook may touch: it runs in a signal handler.
std::atomic<bool> gPidFileWritten{false};

void onCrash() {
    // The run is over: a watcher of the mark must not wait for it for ever.
    if (gPidFileWritten.load()) {
        unlink(kPidFile);
    }
    property_set(kFinish, "1");
}

}  // namespace

QvDump::QvDump() : mCollector(kPidFile, kName) {}

QvDump::~QvDump() {
    // The threads and the timer use what the members below the collector hold: they end first.
    if (mTimeout) {
        mTimeout->stop();
    }
    mCollector.stopThreads();
}

void QvDump::setFinish(const char* value) {
    if (property_set(kFinish, value) != 0) {
        CLOGE("set %s to %s failed: %d-%s", kFinish, value, errno, strerror(errno));
        return;
    }
    CLOG("set %s to %s.\r\n", kFinish, value);
}

int QvDump::run(int argc, char** argv) {
    collector::setLogTag("QV-DUMP");
    CLOG("%s %s build %s %s", argc > 0 ? argv[0] : kName, versionText(), __DATE__, __TIME__);
    mHappenTime = time(nullptr);
    // A refused second start leaves the mark alone: it belongs to the run that holds the pid file.
    if (mCollector.anotherInstanceRuns()) {
        return 0;
    }
    setFinish("0");
    if (parseOptions(argc, argv, mConfig) == ParseResult::Usage) {
        printUsage(argc > 0 ? argv[0] : kName);
        CLOG("exit(): FILE: %s, LINE: %d \n", "prompt_usage", 538);
        setFinish("1");
        return 0;
    }
    std::string appPath;
    if (!findAppPath(appPath)) {
        setFinish("1");
        return 0;
    }
    mCollector.installSignals(onCrash);
    readConfig(mConfig, appPath);
    if (!checkLogPath(mConfig, mHappenTime)) {
        CLOGE("check LOG path fail.\n");
        setFinish("1");
        return 0;
    }
    if (!checkConfig(mConfig)) {
        CLOGE("dump_cfg_check fail.\r\n");
        setFinish("1");
        return 0;
    }
    logConfig(mConfig);
    mPidFileWritten = mCollector.writePidFile() == 0;
    gPidFileWritten = mPidFileWritten;
    const int started = start();
    if (started != 0) {
        CLOGE("run_normal fail.\r\n");
        return shutdown(false, started == kExitSetupFailed ? kExitSetupFailed : 0);
    }
    mCollector.waitForStop();
    return shutdown(true, 0);
}

int QvDump::start() {
    if (mCollector.openDevice(mConfig.devName.c_str(), 3, 1000) != 0) {
        return -118;
    }
    if (mConfig.devType == kDevSerial &&
        SetupSerial(mCollector.deviceFd(), mConfig.dataBits, mConfig.stopBits, mConfig.parity, mConfig.baudRate) == 0) {
        CLOGE("failed to set tty's attribute,error:%d-%s \n", errno, strerror(errno));
        return -118;
    }
    CLOG("dump_start=>open device end \r\n");
    if (mCollector.openOther(kModem, 60, 1000, mModem) != 0) {
        return -118;
    }
    if (!mCollector.running()) {
        CLOG("stopped before the dump began");
        return -118;
    }
    if (mCollector.makeRing() != 0) {
        return kExitSetupFailed;
    }
    pub_util_raise_process_priority();
    if (mConfig.logEnable == 1 && !makeOutputFolders(mConfig)) {
        return kExitSetupFailed;
    }
    mConversation = std::make_unique<DumpConversation>(
        mConfig, mModem.get(),
        ConversationHooks{[this](std::span<const uint8_t> frame) { return mCollector.writeDevice(frame); },
                          [this] { return mCollector.running(); }, [this] { announceStart(); },
                          [this] { mTimeout->createTimer(); }});
    mTimeout = std::make_unique<DumpTimeout>(
        mConfig.timeoutMs,
        TimeoutProgress{[this] { return mCollector.received(); }, [this] { return mConversation->directAccess(); },
                        [this] { return mConversation->readCount(); },
                        [this] { mCollector.requestStop(collector::StopCause::TimedOut); }});
    if (mCollector.startThreads(*mConversation, [this] { return sendFirstRequest(); }) != 0) {
        return kExitSetupFailed;
    }
    CLOG("dump_start success\n");
    return 0;
}

bool QvDump::sendFirstRequest() {
    if (mConfig.resetOnly() && mConfig.kind != kKindNoDump) {
        if (!mConversation->sendRequest(kResetRequest, true)) {
            CLOGE("write reset request error(ret:%d).", -1);
            return false;
        }
    } else if (!mConversation->sendRequest(kExceptionTypeRequest, true)) {
        CLOGE("write exception request error(ret:%d).", -1);
        return false;
    }
    mTimeout->createTimer();
    return true;
}

void QvDump::announceStart() {
    Notice notice;
    notice.processFlag = 1;
    notice.status = kStatusStart;
    notice.exceptionText = mConversation->exceptionText();
    notice.happenTime = mHappenTime;
    notice.logPath = mConfig.kind == kKindNoDump ? "" : mConfig.logPath + ".tgz";
    announce(mConfig, notice);
}

int QvDump::shutdown(bool started, int status) {
    if (const int signo = mCollector.stopSignal(); signo != 0) {
        CLOG("receive signal: %d", signo);
    }
    CLOG("receive signal to exit\n");
    if (mTimeout) {
        mTimeout->stop();
    }
    mCollector.stopThreads();
    if (started) {
        const bool timedOut = mTimeout->timedOut();
        bool packed = false;
        if (mConfig.logEnable == 1 && !timedOut) {
            deleteOldestArchives(mConfig);
            packed = packDump(mConfig);
        }
        Notice notice;
        notice.processFlag = 0;
        notice.exceptionText = mConversation->exceptionText();
        notice.happenTime = mHappenTime;
        notice.endTime = time(nullptr);
        const bool done = mCollector.stopCause() == collector::StopCause::Done && (mConfig.logEnable != 1 || packed);
        if (mConfig.kind == kKindNoDump) {
            notice.status = kStatusNoDump;
        } else {
            notice.status = !timedOut && done ? kStatusDone : kStatusNotDone;
        }
        // Name the archive only when this run made it: whatever else stands at its name is not the dump.
        if (mConfig.kind != kKindNoDump && packed) {
            notice.logPath = mConfig.logPath + ".tgz";
        }
        announce(mConfig, notice);
    }
    mCollector.closeDevice();
    mModem.reset();
    // Only now may another run start: it would remove this one's archive while it is made.
    if (mPidFileWritten) {
        mCollector.removePidFile();
        gPidFileWritten = false;
    }
    setFinish("1");
    usleep(100);
    char value[PROPERTY_VALUE_MAX];
    if (property_get(kFinish, value, "") > 0) {
        CLOG("property-%s value: %s", kFinish, value);
    } else {
        CLOGE("property-%s value error: %s", kFinish, value);
    }
    CLOG("will exit\r\n");
    return status;
}

}  // namespace qv_dump
