// qv-poweron-log: records the modem's power-on trace from the SoC bridge.

#include "PoweronLog.h"

int main() {
    qv_dump::PoweronLog log;
    return log.run();
}
