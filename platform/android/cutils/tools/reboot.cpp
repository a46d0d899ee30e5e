// reboot [-p] [REASON]: asks init to restart the unit (sys.powerctl "reboot[,REASON]"), or with -p to power
// it off ("shutdown"). "reboot recovery" restarts into recovery.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <cutils/properties.h>

int main(int argc, char** argv) {
    bool powerOff = false;
    int i = 1;
    if (i < argc && strcmp(argv[i], "-p") == 0) {
        powerOff = true;
        ++i;
    }
    if (argc - i > 1) {
        fprintf(stderr, "usage: reboot [-p] [REASON]\n");
        return 1;
    }
    std::string command = powerOff ? "shutdown" : "reboot";
    if (i < argc) {
        command += std::string(",") + argv[i];
    }
    if (property_set("sys.powerctl", command.c_str()) != 0) {
        perror("reboot: the request was refused");
        return 1;
    }
    // Init ends us with everything else; returning at once would let a caller go on as if nothing happened.
    sleep(60);
    fprintf(stderr, "reboot: still running a minute after the request\n");
    return 1;
}
