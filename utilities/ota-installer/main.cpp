// ota-installer: run once by init as the service installPackage; takes no arguments and always ends with
// status 0 (when it does not end by the reboot into recovery).
#include "OtaInstaller.h"

int main() {
    ota::runOtaInstaller();
    return 0;
}
