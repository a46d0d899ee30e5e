#pragma once
// Thread stop by signal, descriptor and serial settings, process checks, pid files, mount capacity and
// signal names, shared by the maintenance programs.

#include <pthread.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/SerialLine.h"

struct pub_util_fs_info_st {
    uint32_t total_kb;
    uint32_t used_kb;
    uint32_t avail_kb;
};

struct pub_util_signal_row {
    int number;
    const char* name;
};
/// Signals 1 to 31 with their names (6 and 29 have two rows each), then a row with a null name.
extern const pub_util_signal_row pub_util_signal_table[34];

/// Asks a worker thread to stop: SIGUSR1 interrupts its blocking call and sets its stop flag, then the
/// thread is joined for at most a few seconds. The handler is installed for the process before the signal
/// goes, so a worker that has not reached its own install yet is stopped, not the program. A handle of 0 (or
/// a thread already gone) is left alone.
/// Returns 0 (the handle is then 0), or the error number of the failed signal delivery.
int pub_util_kill_thread(pthread_t* thread);

/// Waits up to `limit_ms` for a thread that ends by itself (one told to finish its work first, say); true when
/// it was joined, false when it still runs after the limit.
bool pub_util_join_thread_within(pthread_t thread, long limit_ms);

/// The SIGUSR1 handler of worker threads: it sets the calling thread's stop flag, nothing more.
void pub_util_handle_thread_signal(int signo);

/// Installs pub_util_handle_thread_signal for SIGUSR1 without SA_RESTART, so that a blocking read or
/// wait of the worker returns with EINTR. Each worker calls it first; a stop that came before still counts.
void pub_util_install_thread_signal();

/// True once pub_util_kill_thread was called for the calling thread. Worker loops test it.
bool pub_util_thread_stop_requested();

int pub_util_set_fd_mode(int fd, int is_nonblock_mode);
void pub_util_raise_process_priority();
const char* pub_util_get_signal_name(int signo);
int pub_util_get_mount_fs_info(const char* mount_point, pub_util_fs_info_st* info);
/// A modem serial port: 115200, 230400 or 460800, the first not below `speed`, else 921600; no CR/LF translation
/// either way, no XON/XOFF, hardware flow control on, local flags off; the character frame stays as the line has
/// it. 0; -101 for a negative descriptor; -1 when a terminal call fails.
int pub_util_set_serial_dev_attr(int fd, long speed);
/// The PC's side of a relay (the modem log agent, the factory daemon): `speed` (B921600, ...), no CR/LF translation
/// of input, no XON/XOFF, no output processing at all, local flags off; hardware flow control and the character
/// frame stay as the line has them. Logs nothing: returns the failed step (errno tells why), or kNone, for the
/// caller's own log.
common::SerialStep pub_util_set_pc_line(int fd, speed_t speed);
int pub_util_get_pid_and_check_run(const char* pid_file, const char* name, int* is_run, int* pid);
/// Opens `path` with `flags`, `tries` times at least once, `interval_ms` apart. With `stop`, the waits end early and
/// no further try is made once the flag is set (a program stopped while it waits for its device): -118 then.
int pub_util_try_to_open_device(int* fd, const char* path, int flags, long tries, long interval_ms,
                                const std::atomic<bool>* stop = nullptr);
int pub_util_get_cmd_line(int pid, char* buffer, size_t size);
int pub_util_get_process_path(char* buffer, size_t size);
/// Writes the calling process's id and a line feed to /tmp/<name>.pid (see pub_util_write_pid_file).
int pub_util_create_pid_file(const char* name);

/// Writes the calling process's id and a line feed to the file `path`, replacing it whole, so that a reader
/// never sees a half-written number. 0; -101 for a null or empty path; -118 when the file cannot be written.
int pub_util_write_pid_file(const char* path);

/// Name of the termios speed constant that pub_util_set_serial_dev_attr chooses for `speed`.
const char* pub_util_serial_speed_name(long speed);
