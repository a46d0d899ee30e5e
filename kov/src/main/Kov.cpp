/*
 * Takes the daemon from nothing to serving and down again. kovMain loads Settings, lets the
 * command line choose the role and builds the component registry from it. A help or version
 * request ends there; a normal start goes on through the managers and makes a Role last, then
 * gives the main thread to Binder. Every return from kovMain passes through teardown, directly or
 * by way of fail, so a start that stops halfway still takes down the managers it had made.
 */
#include "main/Kov.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <cutils/properties.h>
#include <runtime/Options.h>
#include <runtime/RecordBuffer.h>

#include "aal/dpc/Component.h"
#include "aal/dpc/DataProcessor.h"
#include "aal/links/LinkManager.h"
#include "aal/msg/MsgManager.h"
#include "aal/security/SecurityManager.h"
#include "aal/service/KovService.h"
#include "aal/setting/Settings.h"
#include "main/Role.h"
#include "main/UpgradeManager.h"

namespace kov {
namespace {

constexpr int KOV_VERSION_MAJOR = 2;
constexpr int KOV_VERSION_MINOR = 0;
constexpr int KOV_VERSION_REVISION = 0;

constexpr const char* kUsage =
    "Usage: kov [options]\nOptions:\n"
    "    -h, --help     output the usage message and exit.\n"
    "    -v, --version  output the version number and exit.\n"
    "    -r, --role     start with a role [master/slave/...].\n";

enum class Action { START, USAGE, VERSION };

// Writes the chosen role straight into Settings::ComponentRole, so it must run before
// Component::initialize. With no arguments the role keeps the value it already has. A long option
// is recognised only as the first argument and decides at once, so "--version extra" still prints
// the version.
Action parseCommandLine(int argc, char** argv) {
    if (argc < 2) {
        return Action::START;
    }
    std::string_view first = argv[1];
    if (first == "--help") {
        return Action::USAGE;
    }
    if (first == "--version") {
        return Action::VERSION;
    }
    if (first == "--role") {
        // The long form knows four role names, while -r below accepts master and slave only.
        constexpr struct {
            std::string_view name;
            Settings::Role role;
        } kRoles[] = {{"master", Settings::COMPONENT_MASTER},
                      {"slave", Settings::COMPONENT_SLAVE},
                      {"merlok2m", Settings::COMPONENT_MERLOK2M},
                      {"merlok2s", Settings::COMPONENT_MERLOK2S}};
        for (const auto& entry : kRoles) {
            // The count is tested first because argv[2] is null when argc is 2, and a string_view
            // must not be built from null. "--role" without a name therefore falls through to the
            // usage text.
            if (argc >= 3 && entry.name == argv[2]) {
                Settings::ComponentRole = entry.role;
                return Action::START;
            }
        }
        return Action::USAGE;
    }
    // The flags are collected over the whole command line and judged at the end, where usage
    // outranks version: "-v -r foo" prints the usage although -v was accepted.
    bool usage = false;
    bool version = false;
    // Keeps getopt from printing its own error, so a bad option yields only the usage text.
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "vhr:")) != -1) {
        switch (option) {
            case 'v':
                version = true;
                break;
            case 'r':
                if (std::string_view(optarg) == "master") {
                    Settings::ComponentRole = Settings::COMPONENT_MASTER;
                } else if (std::string_view(optarg) == "slave") {
                    Settings::ComponentRole = Settings::COMPONENT_SLAVE;
                } else {
                    usage = true;
                }
                break;
            // Takes -h as well as '?', which getopt returns for an unknown option or for -r
            // without its value.
            default:
                usage = true;
                break;
        }
    }
    // getopt leaves optind at the first argument that is not an option, so "-v extra" ends up as
    // usage.
    if (optind < argc) {
        usage = true;
    }
    return usage ? Action::USAGE : version ? Action::VERSION : Action::START;
}

void printVersion() {
    char type[100] = {};
    property_get("ril.qv.qvmodule.device.type", type, "");
    // Only the first character counts: "0" gives master, "1" gives slave, anything else unknown.
    // The name comes from the system property, not from ComponentRole, so a role option does not
    // change it.
    const char* name = type[0] == '0' ? "master" : type[0] == '1' ? "slave" : "unknown";
    printf("Kovlink (%s) version %d.%d.%d\n", name, KOV_VERSION_MAJOR, KOV_VERSION_MINOR, KOV_VERSION_REVISION);
}

// Every deinitialize does nothing when its manager does not exist, so one sequence serves every failure point.
// Users go before what they use: the AT reader sends events through links and components, so it stops before
// them.
void teardown() {
    KovService::deinitialize();
    UpgradeManager::deinitialize();
    DataProcessor::deinitialize();
    // Null when Settings::initialize itself failed, since fail runs this sequence then too.
    if (Settings* settings = Settings::getInstance()) {
        settings->closeATChannel();
    }
    LinkManager::deinitialize();
    MsgManager::deinitialize();
    SecurityManager::deinitialize();
    runtime::LogManager::deinitialize();
    runtime::RecordManager::deinitialize();
    Component::deinitialize();
    Settings::deinitialize();
}

// Prints to stdout and flushes before the teardown, so the message is out however long the
// teardown takes. Returns 1 so that a caller can return its result as the exit status.
int fail(const char* message) {
    fputs(message, stdout);
    fflush(stdout);
    teardown();
    return 1;
}

}  // namespace

int kovMain(int argc, char** argv) {
    runtime::Options options;
    options.logTag = "KOV";
    runtime::configure(options);

    if (!Settings::initialize()) {
        return fail("Failed to initialize Settings!\n");
    }
    Action action = parseCommandLine(argc, argv);
    // Component and MsgManager report success as 0, the other managers as a true value, so the
    // tests in this function differ in sense. Swapping the two forms would turn a good start into
    // a failure.
    if (Component::initialize() != 0) {
        return fail("Failed to initialize Component!\n");
    }
    // Leaves with status 0 for the usage text too, even when a bad option caused it. No log, link
    // or service has been started by now.
    if (action != Action::START) {
        if (action == Action::USAGE) {
            fputs(kUsage, stdout);
        } else {
            printVersion();
        }
        teardown();
        return 0;
    }

    android::sp<android::ProcessState> process = android::ProcessState::self();
    android::sp<android::IServiceManager> serviceManager = android::defaultServiceManager();
    Settings* settings = Settings::getInstance();
    if (!runtime::RecordManager::initialize(runtime::RecordFileOptions{settings->getRecordFileName(), true, true})) {
        return fail("Failed to initialize RecordManager!\n");
    }
    runtime::LogManager* log =
        runtime::LogManager::initialize(runtime::RecordFileOptions{settings->getLogFileName(), true, true});
    if (!log) {
        return fail("Failed to initialize LogManager!\n");
    }
    log->setLevel(Settings::DefaultLogLevel);
    if (!SecurityManager::initialize()) {
        return fail("Failed to initialize SecurityManager!\n");
    }
    if (MsgManager::initialize() != 0) {
        return fail("Failed to initialize MsgManager!\n");
    }
    if (!LinkManager::initialize()) {
        return fail("Failed to initialize LinkManager!\n");
    }
    if (!DataProcessor::initialize()) {
        return fail("Failed to initialize DataProcessor!\n");
    }
    if (!UpgradeManager::initialize()) {
        return fail("Failed to initialize UpgradeManager!\n");
    }
    if (!KovService::initialize()) {
        return fail("Failed to initialize KovService!\n");
    }

    const Component& own = Component::getCurComponent();
    std::unique_ptr<Role> role;
    // The role object follows the registry's own component, not the option directly. When the own
    // component is neither default, role stays null and the start ends with status 1.
    if (own == Component::defaultMaster()) {
        role = std::make_unique<Master>();
    } else if (own == Component::defaultSlave()) {
        role = std::make_unique<Slave>();
    }
    if (!role) {
        teardown();
        return 1;
    }
    if (!role->init()) {
        // The role's timer sends through the managers, so the role has to go before fail takes
        // them down. The normal exit below keeps the same order.
        role.reset();
        return fail("Failed to initialize the service!");
    }
    process->startThreadPool();
    // Blocks the main thread, which serves Binder calls beside the pool's threads; the lines after
    // it run only if it leaves the pool.
    android::IPCThreadState::self()->joinThreadPool();
    role.reset();
    teardown();
    return 0;
}

}  // namespace kov
