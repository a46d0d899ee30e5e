#include "HwkTool.h"

int main(int argc, char** argv) {
    return hwk::runTool(argc, argv);
}
