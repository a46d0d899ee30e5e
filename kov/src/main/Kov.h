#pragma once
// The daemon's start-up and shutdown: the command line, every manager in a fixed order, the role object, and
// then the main thread joins the Binder thread pool, where the daemon serves until it is killed.

namespace kov {

/// Runs the daemon; returns the process's exit status (1 when the start failed).
int kovMain(int argc, char** argv);

}  // namespace kov
