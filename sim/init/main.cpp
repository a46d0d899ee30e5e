// init --unit air|ground [--boot] [-- COMMAND...]: the init of a simulated board (see Init.h).

#include <stdio.h>
#include <string.h>

#include "Init.h"

// Reads its own options up to `--` and leaves the rest to the command, so `--boot -- sh -c x`
// gives {sh, -c, x}. An unknown argument, or a unit other than air or ground, prints the usage and
// returns 2.
int main(int argc, char** argv) {
    init::Options options;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--boot") == 0) {
            options.boot = true;
        } else if (strcmp(argv[i], "--unit") == 0 && i + 1 < argc &&
                   (strcmp(argv[i + 1], "air") == 0 || strcmp(argv[i + 1], "ground") == 0)) {
            options.unit = argv[++i];
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            fprintf(stderr, "usage: init [--unit air|ground] [--boot] [-- COMMAND...]\n");
            return 2;
        }
    }
    options.command.assign(argv + i, argv + argc);
    return init::Init(std::move(options)).run();
}
