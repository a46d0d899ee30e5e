// qv-lmc-manager: one log client per USB serial port while a PC is connected.

#include "UsbManager.h"

int main() {
    usb_manager::UsbManager manager(usb_manager::kLmcTable);
    return manager.run();
}
