/*
 * Passes the arguments on unchanged and makes kovMain's result the process's exit status.
 */
#include "main/Kov.h"

int main(int argc, char** argv) {
    return kov::kovMain(argc, argv);
}
