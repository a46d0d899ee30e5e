#include "ElogRecorder.h"

int main(int argc, char** argv) {
    return qv_elog::recorderMain(argc, argv);
}
