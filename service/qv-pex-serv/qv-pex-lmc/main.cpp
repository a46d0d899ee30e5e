// qv-pex-lmc: the log client. Relays between the PC's port and a modem port, answers the local AT commands and
// carries remote-control messages to the peer unit of the radio link.

#include "LmcMain.h"

int main(int argc, char** argv) {
    return qv_pex_lmc::lmcMain(argc, argv);
}
