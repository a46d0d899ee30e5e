// rvxd: the modem service daemon. It serves the modem's AT channels as ptys and sockets to the unit.
#include "src/Startup.h"

int main(int argc, char** argv) {
    return rvxd::rvxdMain(argc, argv);
}
