#pragma once
// The log client's start-up: the radio module's role, the AT channel, the event-log switch, the options and
// the checks, then the relay until a signal or a failure ends it. The exit status is always 0.

namespace qv_pex_lmc {

int lmcMain(int argc, char** argv);

}  // namespace qv_pex_lmc
