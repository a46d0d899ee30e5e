// radio-updater: without an argument a resident watcher that installs the update packages it finds; with a
// package path it hands that path to recovery at once.

#include <stdio.h>

#include <string>

#include "RecoveryCommand.h"
#include "UpdateWatcher.h"

namespace {

constexpr const char* kVersion = "1.0";

void printUsage() {
    printf("This is a program for upgrade firmware.\n");
    printf("Version:%ss\n", "");
    printf("Useage:\n");
    printf("%s [ota_package_path] [options]\n", "radio-updater");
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
    radio_updater::UpdateWatcher watcher;
    watcher.run();
}
