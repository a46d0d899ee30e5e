// radio-monitor: watches the radio modem and sets up the unit's USB and Ethernet networks toward the radio.

#include "RadioService.h"

int main() {
    radio_monitor::RadioService service;
    if (service.start() != 0) {
        return -1;
    }
    return service.run();
}
