// qv-mla-manager: one modem log agent per USB serial port while a PC is connected; restarts them on SIGUSR2.

#include "UsbManager.h"

int main() {
    usb_manager::UsbManager manager(usb_manager::kMlaTable);
    return manager.run();
}
