#pragma once
// ota-installer's one run: the package found in /data/ota, if it belongs to this build, is written into the
// recovery command file and init is asked to reboot into recovery. Every failure ends the run after a log line;
// nothing is retried.

namespace ota {

void runOtaInstaller();

}  // namespace ota
