// usb-provision: provisions the unit from a USB stick's karvel.cfg whenever a stick is plugged in.

#include "BlockEvents.h"

int main() {
    return usb_provision::runBlockEventLoop();
}
