// thermal-policy: keeps the unit cool by temperature uevents: CPU cores and clock limited, the modem's radio
// switched off when it is very hot.

#include "ThermalDaemon.h"

int main() {
    thermal::ThermalDaemon daemon;
    if (daemon.start() != 0) {
        return -1;
    }
    return daemon.run();
}
