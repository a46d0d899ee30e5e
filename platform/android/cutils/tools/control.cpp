// start NAME... / stop NAME...: asks init to start or stop services (ctl.start, ctl.stop), as a unit's shell
// commands do. The build makes one program of each name; which one this is comes from CONTROL_VERB.

#include <stdio.h>

#include <cutils/properties.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s SERVICE...\n", CONTROL_VERB);
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (property_set("ctl." CONTROL_VERB, argv[i]) != 0) {
            fprintf(stderr, "%s: cannot %s service '%s' (see /dev/log/main)\n", CONTROL_VERB, CONTROL_VERB, argv[i]);
            status = 1;
        }
    }
    return status;
}
