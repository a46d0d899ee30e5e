#pragma once
// Start-up and shutdown of the daemon: command line, set-up (normal, simplified, USB-insert), handler
// registration, the choice of peer, and the one shutdown that every ending path runs.

#include <atomic>

/// Registers the handlers and starts the peer of the set-up. 0 or the first failing step's code.
int fxt_handle_init(int run_mode);
/// Stops the threads, closes the ports and records a pending handshake result; only the first call acts.
void fxt_handle_deinit();
/// Set as the shutdown begins, before any thread is stopped: a loop's write to a peer that no longer reads
/// gives up on it, so that the loop ends and is joined before the ports close.
const std::atomic<bool>& fxt_stopping();
/// Ends the daemon the way a termination signal does: shutdown, then exit with status 0.
[[noreturn]] void fxt_exit(int status);
int fxt_get_run_mode();
/// Registers every handler of both peers.
void fxt_register_handlers();

/// The program's main.
int fxt_main(int argc, char** argv);
