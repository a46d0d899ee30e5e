// zor: the setting service daemon. Configures and pairs the radio of one end of the link.

#include "main/Zor.h"

int main(int argc, char** argv) {
    return zor::zorMain(argc, argv);
}
