#include "ModemLogAgent.h"

int main(int argc, char** argv) {
    return qv_pex_mla::mlaMain(argc, argv);
}
