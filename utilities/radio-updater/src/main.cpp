// radio-updater: without an argument a resident watcher that installs the update packages it finds; with a
// package path it hands that path to recovery at once.

#include <stdio.h>
#include <string.h>

#include <cerrno>
#include <string>

#include "RecoveryCommand.h"
#include "UpdateWatcher.h"
#include "common/InstanceLock.h"

namespace {

constexpr const char* kVersion = "1.0";
constexpr const char* kProgram = "radio-updater";
constexpr const char* kLockFile = "/tmp/radio-updater.pid";

void printUsage() {
    printf("This is a program for upgrade firmware.\n");
    printf("Version:%ss\n", "");
    printf("Useage:\n");
    printf("%s [ota_package_path] [options]\n", kProgram);
    printf("options:\n");
    printf("-c\t:clear userdata\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Progress is read live from a log or a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("OTA service runing,version:%s\n", kVersion);
    printf("No current ofdm version!\n");
    if (argc > 2) {
        printUsage();
        return 0;
    }
    if (argc == 2) {
        radio_updater::installThroughRecovery(argv[1]);
        return -1;
    }
    // Two watchers would copy the same package at once, and the one that lost the source's rename would delete
    // the copy that the other has just handed to recovery.
    common::UniqueFd instance;
    if (const int locked = common::lockInstance(kLockFile, instance); locked == -EWOULDBLOCK) {
        printf("%s already run.\n", kProgram);
        return 0;
    } else if (locked != 0) {
        printf("cannot lock %s: %s; watching all the same\n", kLockFile, strerror(-locked));
    }
    radio_updater::UpdateWatcher watcher;
    watcher.run();
}
