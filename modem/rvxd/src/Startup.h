#pragma once
// The program entry of rvxd: command line, run modes, the fixed start-up order, the AT ports and the
// controlled exit.

namespace rvxd {

enum RunMode : int { RVX_MODE_NORMAL = 0, RVX_MODE_LITE = 1, RVX_MODE_FXT = 2, RVX_MODE_SML = 3, RVX_MODE_MINI = 4 };

struct Options {
    char cfgFile[81] = {};
    char userLib[81] = {};
    int mode = RVX_MODE_NORMAL;
    bool usage = false;
};

/// Parses the command line (option string "p:d:m:h:c:u:s"); -d, -s and -c take effect at once.
Options parseOptions(int argc, char** argv);
/// Run mode named by an argument, tested by substring in a fixed order; `previous` when none matches.
int modeFromText(const char* text, int previous);
int ril_k7r_init(int mode);
/// The whole program; returns only for the usage text.
int rvxdMain(int argc, char** argv);

}  // namespace rvxd
