#pragma once
// The event-log engine: it opens the modem's trace channels, reads what the modem writes on them, writes
// requests and PC data to them, and hands every block of modem data to its user through a downlink handler.
// Two programs use it: a log agent relays the channels to a PC tool (relay mode), the recorder writes them to
// files (record mode, which adds the access protocol, filter files and the recorder hooks).
//
// Channels (the `channel` argument, 0 to 4): PF /dev/kxn9, HLS /dev/kxn10, PHY0 /dev/TPC0, PHY1 /dev/TPC1,
// PFM /dev/kxn9 (the same device as PF).
//
// Threads. Each open channel runs three threads of its own:
//   - the receive thread reads the device into the channel's 1 MiB downlink ring (for PHY0 and PHY1 it also
//     answers the modem's dump-flag words in /dev/modem after each read);
//   - the downlink treat thread takes the ring's data out, follows the message structure (reacting to
//     confirmations and release requests) and calls the downlink handler with it, unchanged;
//   - the uplink treat thread writes PC data that elog_treat_up_data put into the uplink ring to the device.
// Timer threads close a channel when the modem does not answer a release in time. Every call below may be made
// from any thread, also from the handler, the hooks and the channel's own threads: a close from a channel's
// own thread completes (the thread ends after it returns), and what a channel owns is freed only when no thread
// of it uses it any more. The engine uses SIGUSR1 to interrupt its threads' waits; the program must leave
// SIGUSR1 to that purpose (it may block SIGINT, SIGTERM and SIGQUIT in its threads: the engine's threads start
// with the creator's mask).
//
// Results: 0 success, -101 bad argument, -104 not handled, -118 a device could not be opened or a thread
// started, -120 no memory; -1 where a call says so.

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr int ELOG_CHANNEL_PF = 0;
inline constexpr int ELOG_CHANNEL_HLS = 1;
inline constexpr int ELOG_CHANNEL_PHY0 = 2;
inline constexpr int ELOG_CHANNEL_PHY1 = 3;
inline constexpr int ELOG_CHANNEL_PFM = 4;
inline constexpr int ELOG_CHANNEL_COUNT = 5;

inline constexpr int ELOG_MODE_RELAY = 0;
inline constexpr int ELOG_MODE_RECORD = 2;

/// Request kinds of sendModemRequest; which channel family has which: see elog_messages.h.
enum elog_msg_type : int {
    MSG_TYPE_RELEASE_REQ = 1,
    MSG_TYPE_ACCESS_REQ = 3,
    MSG_TYPE_SLEEP_ENABLE_REQ = 5,
    MSG_TYPE_SLEEP_DISABLE_REQ = 7,
    MSG_TYPE_ACCESS_IND = 9,
    MSG_TYPE_ACCESS_ACK = 10,
};

/// The event that the message-treat hook receives when the modem refused an HLS access token: the engine has
/// moved on to the next token, and the hook is expected to send a new access request.
inline constexpr int ELOG_EVENT_HLS_NEXT_TOKEN = 8;

inline constexpr size_t ELOG_DEV_NAME_SIZE = 100;
inline constexpr size_t ELOG_FILTER_NAME_SIZE = 160;
inline constexpr size_t ELOG_HLS_TOKEN_SIZE = 16;
inline constexpr int ELOG_HLS_TOKEN_COUNT = 3;

/// The downlink handler: called in the channel's downlink treat thread with each block of modem data. A
/// non-zero result ends that thread, which closes the channel.
using elog_downlink_handler = int (*)(const uint8_t* data, int length, int channel);

/// Recorder hooks. Update timestamp: the modem granted access and reports its time (called in the confirming
/// channel's downlink treat thread). Message treat: an event for the recorder (ELOG_EVENT_HLS_NEXT_TOKEN),
/// same thread. Log update: every request the engine wrote or tried to write, with its bytes (whichever thread
/// sent it). Notify service: registered for the recorder's status notification; the engine never calls it.
using elog_timestamp_hook = int (*)(int channel, uint32_t timestamp);
using elog_treat_hook = int (*)(int channel, int event);
using elog_log_update_hook = int (*)(int channel, const uint8_t* data, int length);
using elog_notify_hook = int (*)(int log_type, uint32_t msg_id, uint32_t timestamp);

/// The four device names of elog_dev_info_reset; an empty name keeps the current device.
struct elog_dev_info {
    char trace[ELOG_DEV_NAME_SIZE];  ///< PF and PFM
    char tt[ELOG_DEV_NAME_SIZE];     ///< HLS
    char pl0[ELOG_DEV_NAME_SIZE];    ///< PHY0
    char pl1[ELOG_DEV_NAME_SIZE];    ///< PHY1
};

// Set-up, by the program's start-up thread before the first open.

/// Puts every channel into its initial, closed state. Once per program start.
void elog_init();
/// Registers (or replaces) the downlink handler. 0, or -1 for none.
int elog_reg_downlink_handle_func(elog_downlink_handler handler);
/// Registers (or replaces) the four recorder hooks. 0, or -1 when any is missing.
int reg_handle_func(elog_timestamp_hook timestamp, elog_treat_hook treat, elog_log_update_hook log_update,
                    elog_notify_hook notify);
/// Replaces the device paths (at most 99 characters each). 0, or -101 for none.
int elog_dev_info_reset(const elog_dev_info* names);
/// The filter file sent to the modem on `channel` once it grants access (record mode). 0, or -101.
int elog_set_filter_name(int channel, const char* path, size_t length);
/// ELOG_MODE_RELAY or ELOG_MODE_RECORD, for every channel.
void elog_set_mode(int mode);
/// Record mode: the modem's HLS print lines and exception reports on (1) or off (0).
void elog_set_hls_print_flag(int flag);
/// The three 16-byte HLS access tokens, tried in order until the modem accepts one. Until set, all three are
/// zero. The tokens are product settings: the engine never logs them.
void elog_set_hls_access_tokens(const uint8_t tokens[ELOG_HLS_TOKEN_COUNT][ELOG_HLS_TOKEN_SIZE]);

// Channels.

/// Opens the channel's device (10 tries, 20 ms apart), its rings and its three threads. 0 (also when it is
/// open already), -101 bad channel, -118 device or thread failure (nothing is left open then).
int open_elog(int channel);
/// Closes the channel: a release request first when the modem was not asked yet; then the timers, the threads
/// (what the downlink ring still holds is handed on first), the device. 0, or the result of a thread stop.
/// Safe to repeat; a second call while one runs waits for it, except from the engine's own threads and timer
/// procedures (the handler and the hooks included), where it returns at once.
int close_elog(int channel);
/// Closes every open channel.
void elog_deinit();
/// For a program's SIGUSR2 treatment, run from a thread (not a signal handler): elog_deinit. 0.
int elog_signal_treatment();
/// Sends a release request on every open channel.
void elog_release_all_channels();
/// 1 when the channel is not capturing, 0 when it is or the channel is bad. A channel being closed counts as
/// capturing until its threads are gone, so that a 1 means it may be opened again or handed over.
int is_elog_closed(int channel);
/// Once set, no request reaches the modem any more (the modem service restarted): every send is refused.
void elog_set_rvxd_restarted(int flag);

// Data and requests.

/// PC data for the modem (relay mode), from the caller's thread: it waits while the uplink ring has no room.
/// 0 (taken, or dropped for a closed device), -101 no data, -104 bad channel, not capturing, or the channel
/// closed while waiting (the caller passes the data on itself).
int elog_treat_up_data(int channel, const uint8_t* data, int length);
/// Record mode: runs the access protocol on an open channel (access request; HLS then waits up to 4 s for the
/// grant; filter file; HLS control messages and sleep enabling). 0, -101, or -1 / the request's failure.
/// With `stop`, the protocol ends as soon as the flag is set (the grant wait included) and sends nothing more;
/// the result is then -1 (ECANCELED): the caller is stopping and releases the channel itself.
int elog_start_modem(int channel, const std::atomic<bool>* stop = nullptr);
/// Sends a release request. Its result, or -101.
int elog_stop_modem(int channel);
/// Hands a channel over: a release request, then its reader stopped and its device closed; the rest stays
/// until close_elog. The stop result, or -101.
int close_elog_device(int channel);
/// Builds and writes one request (refused, with 0, once the modem service restarted). 0 sent or refused, -1
/// failed (no such request for the channel, device closed, write failed).
int sendModemRequest(int channel, int kind);
/// Sends a filter file to the channel's device, without its 8-byte head (record mode; relay mode sends
/// nothing). 0, -1 write failure, -101 empty path, -118 the file cannot be opened.
int send_a_filter_file_to_modem(int channel, const char* path);
