// qv-pex-fxt: the manufacturing-test daemon. It serves the factory PC tool on the USB serial port or the
// factory test application on a pseudo-terminal, answering locally or through the modem.

#include "fxt_daemon.h"

int main(int argc, char** argv) {
    return fxt_main(argc, argv);
}
