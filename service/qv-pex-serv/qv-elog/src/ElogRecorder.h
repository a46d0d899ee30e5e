#pragma once
// qv-elog: records the modem's trace channels into files when no PC tool has them.
//
// Threads: main (start-up, then it waits for SIGINT, SIGTERM or SIGQUIT and runs the whole shutdown); a start
// thread that opens the files and channels and runs the access protocol; the notice monitor (PLOG_START,
// RVXD_RESTART); the local-socket monitor ("pc_log_start" on /tmp/UNIX.elog.domain); the PF record
// separator's thread; the engine's threads and the timer threads. Every stop condition ends in SIGTERM to the
// process itself, which only wakes main: no shutdown runs in a signal handler.
//
// Exit status of the process: 0 after a failed check and after every stop, 21 after a failed start. The
// cause goes out once, as the Status extra of the broadcast android.intent.action.QV_ELOG_EXIT_STATUS.

namespace qv_elog {

/// The program: qv-elog [-l log path] [-c config file] [-p] [-h].
int recorderMain(int argc, char** argv);

}  // namespace qv_elog
