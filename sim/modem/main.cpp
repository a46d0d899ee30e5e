#include <cstring>

#include "ModemSim.h"

int main(int argc, char** argv) {
    modem_sim::Options options;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--publish-device-type") == 0) {
            options.publishDeviceType = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        if (strcmp(argv[i], "--link") == 0) {
            options.link = argv[i + 1];
        } else if (strcmp(argv[i], "--control") == 0) {
            options.control = argv[i + 1];
        } else if (strcmp(argv[i], "--nv-dir") == 0) {
            options.nvDir = argv[i + 1];
        }
        ++i;
    }
    return modem_sim::run(options);
}
