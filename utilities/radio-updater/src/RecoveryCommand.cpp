#include "RecoveryCommand.h"

#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/Program.h"
#include "common/RecoveryCommand.h"

namespace radio_updater {

namespace {

constexpr const char* kRecoveryFolder = "/cache/recovery";
constexpr auto kRebootWait = std::chrono::seconds(10);

}  // namespace

int installThroughRecovery(const std::string& packagePath) {
    if (packagePath.empty()) {
        printf("error:on package in otaSelf!\n");
        return -1;
    }
    const std::string command = common::recoveryCommand(packagePath, common::RecoveryLayout::kLine);
    if (command.empty()) {
        printf(
            "error:package path %s cannot be handed to recovery (at most %zu characters, no control "
            "characters)\n",
            packagePath.c_str(), common::kMaxLinePackagePath);
        return -1;
    }
    printf("cmd content:%s\n", command.c_str());
    ::mkdir(kRecoveryFolder, 0770);  // recovery makes it at its first run; a fresh /cache may lack it
    const int written = common::writeRecoveryCommand(packagePath, common::RecoveryLayout::kLine);
    if (written != 0) {
        printf("open %s fail!\n", common::kRecoveryCommandFile);
        return -1;
    }
    printf("Device will reboot to recovery and do ota and then reboot to new version\n");
    fflush(stdout);
    const int started = common::startDetached({"/system/bin/reboot", "recovery"});
    if (started != 0) {
        printf("cannot run reboot recovery: %s\n", strerror(-started));
        return 1;
    }
    std::this_thread::sleep_for(kRebootWait);
    return 1;
}

}  // namespace radio_updater
