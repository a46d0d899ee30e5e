#include "UpdateWatcher.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <cutils/properties.h>

#include "RadioSetting.h"
#include "RecoveryCommand.h"
#include "common/FileIo.h"
#include "common/Program.h"

namespace radio_updater {

namespace {

constexpr int kIdleMs = 2000;
constexpr int kBadPackageMs = 1000;
constexpr std::string_view kStickRoot = "/mnt/media_rw/";
constexpr const char* kGnssService = "gnssd";
constexpr const char* kGnssFlasher = "/system/bin/gnss-flasher";
constexpr const char* kGnssPort = "/dev/ttyS1";

constexpr auto kServiceStopTimeout = std::chrono::seconds(5);
constexpr auto kServicePoll = std::chrono::milliseconds(20);

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

/// Init stops a service after it has answered: until then the service may still read the receiver's port.
void waitUntilStopped(const char* service) {
    const std::string state = std::string("init.svc.") + service;
    const auto deadline = std::chrono::steady_clock::now() + kServiceStopTimeout;
    char value[PROPERTY_VALUE_MAX] = {};
    while (property_get(state.c_str(), value, "") > 0 && strcmp(value, "stopped") != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            printf("%s has not stopped yet\n", service);
            return;
        }
        std::this_thread::sleep_for(kServicePoll);
    }
}

}  // namespace

std::optional<std::string> stickFolder(std::string_view mounts) {
    while (!mounts.empty()) {
        const size_t end = mounts.find('\n');
        const std::string_view line = mounts.substr(0, end);
        mounts = end == std::string_view::npos ? std::string_view{} : mounts.substr(end + 1);
        const size_t at = line.find(kStickRoot);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::string_view rest = line.substr(at);
        const std::string_view point = rest.substr(0, rest.find_first_of(" \t"));
        return std::string(point) + "/";
    }
    return std::nullopt;
}

std::optional<UpdateWatcher::Source> UpdateWatcher::findSource(const PackageKind& kind) const {
    std::string local = std::string(kLocalFolder) + std::string(kind.fileName);
    if (exists(local)) {
        return Source{&kind, std::move(local)};
    }
    std::string mounts;
    if (common::readFile(kMountsFile, mounts) != 0) {
        printf("No mount checks file\n");
        return std::nullopt;
    }
    const std::optional<std::string> stick = stickFolder(mounts);
    if (!stick) {
        return std::nullopt;
    }
    printf("found USB disk %s\n", stick->c_str());
    std::string onStick = *stick + std::string(kind.fileName);
    if (!exists(onStick)) {
        return std::nullopt;
    }
    printf("USB ota source file %s\n", onStick.c_str());
    return Source{&kind, std::move(onStick)};
}

void UpdateWatcher::run() {
    for (;;) {
        const int waitMs = pass();
        if (waitMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
}

int UpdateWatcher::pass() {
    if (exists(kMarkerFile) && applyRadioSetting()) {
        ::unlink(kMarkerFile);
    }
    std::optional<Source> source;
    for (const PackageKind& kind : kPackages) {
        source = findSource(kind);
        if (source) {
            break;
        }
    }
    if (!source) {
        return kIdleMs;
    }
    const std::string destination(source->kind->destination);
    ::unlink(destination.c_str());
    if (mReceiver.recvOTAFile(source->path, destination) == OtaReceiver::Start::SourceMissing) {
        // A source that is there but cannot be read stays so: trying again at once would spin.
        return kIdleMs;
    }
    printf("ota recv done\n");
    // A copy that is not installed goes: the next pass copies its source again, and a package that is tried
    // every pass (a bad one, or one on a read-only stick) must not keep a full copy in /cache or /tmp.
    if (!mReceiver.state().copyGood) {
        printf("error:pkg recived is wrong\n");
        ::unlink(destination.c_str());
        return kBadPackageMs;
    }
    printf("CRC INFO IN HEAD IS:%08x\n", mReceiver.headCrc());
    printf("SIZE INFO IN HEAD IS:%08x\n", mReceiver.headSize());
    if (!mReceiver.renamed()) {
        // Only the new name keeps a package from being installed again on the next pass, for ever.
        printf("error:source %s keeps its name, not installed\n", source->path.c_str());
        ::unlink(destination.c_str());
        return kIdleMs;
    }
    install(*source);
    return 0;
}

void UpdateWatcher::install(const Source& source) {
    const std::string destination(source.kind->destination);
    if (source.kind->gnss) {
        printf("do RTK ota %s\n", destination.c_str());
        loadGnss(destination);
    } else {
        printf("do ota %s\n", destination.c_str());
        installThroughRecovery(destination);
    }
}

void UpdateWatcher::loadGnss(const std::string& package) {
    // gnssd holds the receiver's port; the loader needs it alone.
    if (property_set("ctl.stop", kGnssService) != 0) {
        printf("cannot stop %s\n", kGnssService);
    } else {
        waitUntilStopped(kGnssService);
    }
    ::unlink(kGnssLog);
    const std::vector<std::string> argv = {kGnssFlasher, "-d", kGnssPort, "-p", package};
    printf("cmd=%s\n", common::commandLine(argv).c_str());
    fflush(stdout);
    common::SpawnOptions options;
    options.stdoutPath = kGnssLog;
    options.stdinNull = true;
    const int status = common::runProgram(argv, options);
    if (status < 0) {
        printf("cannot run %s: %s\n", kGnssFlasher, strerror(-status));
    } else if (status != 0) {
        printf("RTK ota failed: %s ended with status %d, see %s\n", kGnssFlasher, status, kGnssLog);
    }
    if (property_set("ctl.start", kGnssService) != 0) {
        printf("cannot start %s\n", kGnssService);
    }
}

}  // namespace radio_updater
