// qv-dump: the crash-dump collector of the modem. rvxd starts it after a modem crash (AT^DSADUMP) and before
// a modem reset (AT^DSRST).

#include "QvDump.h"

int main(int argc, char** argv) {
    qv_dump::QvDump dump;
    return dump.run(argc, argv);
}
