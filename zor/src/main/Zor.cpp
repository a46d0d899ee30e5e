#include "main/Zor.h"

#include <getopt.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "dpc/BoardChecker.h"
#include "dpc/ZorProcessorMaster.h"
#include "dpc/ZorProcessorSlave.h"
#include "links/DataReceiver.h"
#include "links/UDPLink.h"
#include "main/Component.h"
#include "runtime/Log.h"
#include "runtime/Options.h"
#include "runtime/RecordBuffer.h"
#include "runtime/Semaphore.h"
#include "setting/Settings.h"
#include "wireless_networkmanager/ZorNetworkManager.h"

namespace zor {

namespace {

constexpr uint32_t kQueueSlots = 512;
constexpr int kVersion[] = {1, 0, 0};

// Posted by the SIGINT handler: a post is all a signal handler may do here.
runtime::Semaphore gzorSema;

void signalHandler(int /*signum*/) {
    gzorSema.post();
}

void printUsage() {
    log_print(
        "Usage: zor [options]\nOptions:\n    -h, --help     output the usage message and exit.\n    -v, --version  "
        "output the version number and exit.\n");
}

void printVersion() {
    const std::string_view name = Component::getCurComponent().getName();
    log_print("Zorset service (%.*s) version %d.%d.%d\n", static_cast<int>(name.size()), name.data(), kVersion[0],
              kVersion[1], kVersion[2]);
}

enum class Parsed { Run, Usage, Version };

Parsed parseCommandLine(int argc, char** argv, Component::ROLE& role, bool& factory) {
    if (argc < 2) {
        return Parsed::Usage;
    }
    if (strcmp(argv[1], "--help") == 0) {
        return Parsed::Usage;
    }
    if (strcmp(argv[1], "--version") == 0) {
        return Parsed::Version;
    }
    bool usage = false;
    bool version = false;
    opterr = 0;
    optind = 1;
    for (int opt; (opt = getopt(argc, argv, "i:vh")) != -1;) {
        if (opt == 'i') {
            const std::string_view word = optarg;
            if (word == "master") {
                role = Component::ROLE_ZOR_MASTER;
            } else if (word == "slave") {
                role = Component::ROLE_ZOR_SLAVE;
            } else if (word == "ext") {
                role = Component::ROLE_ZOR_EXT;
            } else if (word == "factory") {
                role = Component::ROLE_ZOR_MASTER;
                factory = true;
            }
        } else if (opt == 'v') {
            version = true;
        } else {
            usage = true;
        }
    }
    if (usage || optind < argc) {
        return Parsed::Usage;
    }
    return version ? Parsed::Version : Parsed::Run;
}

/// What start-up built, destroyed in the reverse order whatever step failed.
class Daemon {
public:
    ~Daemon() {
        // The processors go first: their threads and their device's events use the link and the managers.
        ZorProcessorMaster::deinitialize();
        ZorProcessorSlave::deinitialize();
        UDPLink::deinitialize();
        DataReceiver::deinitialize();
        ZorNetworkManagerMaster::deinitialize();
        ZorNetworkManagerSlave::deinitialize();
        runtime::LogManager::deinitialize();
        runtime::RecordManager::deinitialize();
        Settings::deinitialize();
        Component::deinitialize();
        mQueue.reset();  // frees the frames still queued
    }

    /// 0 started; 1 failed; 2 the factory test ended.
    int start(bool factory) {
        if (Settings::initialize() == nullptr) {
            return fail("Failed to initialize Settings!\n");
        }
        const Settings& settings = *Settings::getInstance();
        if (runtime::RecordManager::initialize(
                runtime::RecordFileOptions{settings.getRecordFileName(), false, false}) == nullptr) {
            return fail("Failed to initialize RecordManager!\n");
        }
        if (runtime::LogManager::initialize(runtime::RecordFileOptions{settings.getLogFileName(), false, false}) ==
            nullptr) {
            return fail("Failed to initialize LogManager!\n");
        }
        runtime::LogManager::getInstance()->setLevel(static_cast<LogLevel>(Settings::DefaultLogLevel));
        if (factory && !BoardChecker::selfBoardCheck()) {
            log_print("Exit from doing self board check!\n");
            return 2;
        }
        mQueue = std::make_unique<FrameQueue>(kQueueSlots);
        DataReceiver* receiver = DataReceiver::initialize();
        if (receiver == nullptr) {
            return fail("Failed to initialize the DataReceiver\n");
        }
        receiver->setMsgQueue(mQueue.get());
        UDPLink* link = UDPLink::initialize();
        if (link == nullptr) {
            return fail("Failed to initialize the UDPLink\n");
        }
        link->setDataReceiver(receiver);
        ZorProcessor* processor = nullptr;
        if (Component::getCurComponent() == Component::defaultMaster()) {
            if (ZorNetworkManagerMaster::initialize() == nullptr) {
                return fail("Failed to create ZorNetworkManagerMaster\n");
            }
            processor = ZorProcessorMaster::initialize();
            if (processor == nullptr) {
                return fail("Failed to create ZorProcessorMaster\n");
            }
        } else {
            if (ZorNetworkManagerSlave::initialize() == nullptr) {
                return fail("Failed to create ZorNetworkManagerSlave\n");
            }
            processor = ZorProcessorSlave::initialize();
            if (processor == nullptr) {
                return fail("Failed to create ZorProcessorSlave\n");
            }
        }
        processor->setLink(link);
        processor->setMsgQueue(mQueue.get());
        processor->ZorProcessorTaskRun();
        return 0;
    }

private:
    static int fail(const char* message) {
        log_print("%s", message);
        return 1;
    }

    std::unique_ptr<FrameQueue> mQueue;
};

}  // namespace

int zorMain(int argc, char** argv) {
    Component::ROLE role = Component::ROLE_INVALID;
    bool factory = false;
    switch (parseCommandLine(argc, argv, role, factory)) {
        case Parsed::Usage:
            printUsage();
            return 0;
        case Parsed::Version:
            printVersion();
            return 0;
        case Parsed::Run:
            break;
    }

    runtime::Options options;
    options.logTag = "ZOR";
    options.uartWriteBytewise = false;
    options.atWaitForDevice = true;
    options.udpOpenDoneLevel = LOG_LEVEL_WAR;
    options.uartQuiet = true;
    options.readDoneZeroFails = true;
    options.calendarMicroseconds = false;
    options.missingAtDeviceOnStdout = true;
    runtime::configure(options);

    struct sigaction action {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    if (Component::initialize(role) != 0) {
        log_print("Failed to initialize Component!\n");
        return 1;
    }
    int status = 0;
    {
        Daemon daemon;
        const int started = daemon.start(factory);
        if (started == 0) {
            gzorSema.wait(0);
        }
        status = started == 1 ? 1 : 0;
    }
    return status;
}

}  // namespace zor
