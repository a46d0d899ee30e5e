#include "FxtLocal.h"

int main(int argc, char** argv) {
    return argc > 1 ? fxt_local::runShell(argv[1]) : fxt_local::runService();
}
