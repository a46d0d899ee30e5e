#include "RecoveryCommand.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/FileIo.h"
#include "common/Program.h"

namespace radio_updater {

namespace {

constexpr const char* kRecoveryFolder = "/cache/recovery";
constexpr auto kRebootWait = std::chrono::seconds(10);

}  // namespace

std::string recoveryCommand(const std::string& packagePath) {
    const bool control = std::any_of(packagePath.begin(), packagePath.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (packagePath.empty() || packagePath.size() > kMaxPackagePath || control) {
        return {};
    }
    std::string command = "--update_package=" + packagePath + "\n";
    command.push_back('\0');
    return command;
}

int installThroughRecovery(const std::string& packagePath) {
    if (packagePath.empty()) {
        printf("error:on package in otaSelf!\n");
        return -1;
    }
    const std::string command = recoveryCommand(packagePath);
    if (command.empty()) {
        printf(
            "error:package path %s cannot be handed to recovery (at most %zu characters, no control "
            "characters)\n",
            packagePath.c_str(), kMaxPackagePath);
        return -1;
    }
    printf("cmd content:%s\n", command.c_str());
    ::mkdir(kRecoveryFolder, 0770);  // recovery makes it at its first run; a fresh /cache may lack it
    const int written = common::replaceFile(kRecoveryCommandFile, command, 0600);
    if (written != 0) {
        printf("open %s fail!\n", kRecoveryCommandFile);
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
