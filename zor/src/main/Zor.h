#pragma once
// The setting service's whole life: the command line, start-up in a fixed order, the wait for SIGINT and the
// teardown in the reverse order. main() only calls zorMain().

namespace zor {

/// 0 after usage, version, a clean SIGINT or the end of the factory self-test; 1 when start-up failed.
int zorMain(int argc, char** argv);

}  // namespace zor
