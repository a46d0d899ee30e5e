#pragma once
// The radio-control layer of libqvradio: sets up the AT channel with a table of handlers for the modem's
// reports, and the radio operations the device utilities need. Log tag "qv-pex-lmc" for the channel's
// set-up and reports, "qvradio" for the radio operations.
//
// The handlers run on the channel's reader thread: they must not wait for an AT answer themselves.

#include "qvradio/at_channel.h"
#include "qvradio/at_device.h"

/// Handlers of the modem's reports; any entry may be null.
struct radioctrl_callbacks {
    void (*onExceptInfo)(int exception);               // ^DEXCEPTINFO, with 1
    void (*onAccessState)(int state);                  // ^DACSI: state
    void (*onSyncState)(int state);                    // ^DSYSI: state
    void (*onDataBearState)(int priority, int state);  // ^DPDBSI: priority,state
    void (*onMaxPowerState)(int state);                // ^DMPRI: state
    void (*onRadioParameter)(const char* text);        // ^DRPRI: the report's values as the modem wrote them
    void (*onError)(int err_code);                     // not called by this library: no report maps to it
};

/// Size of each text of query_raw_id_pw.
inline constexpr size_t RADIOCTRL_TEXT_SIZE = 128;

/// This unit's end of the radio link, 0 (master) or 1 (slave), from `ril.qv.qvmodule.device.type` as
/// radioctrl_setup found it; 9 before, or when the property holds no role.
extern int g_device_type;

/// at_init(path, stopFd) with the report handler, then registers `table` (may be null). Returns 0, or -1.
int radioctrl_setup(const char* path, const radioctrl_callbacks* table, int stopFd = -1);

/// at_deinit and forgets the table. Returns 0.
int radioctrl_release_ex();

/// Releases everything the library holds (the channel and the table). Returns 0.
int radioctrl_release();

/// Backs up the modem's NVRAM before an OTA installation. This unit's modem keeps its NVRAM itself, so there is
/// nothing to copy: the call is logged and returns 0.
int son_backups_nvram_data();

/// Switches the radio off (AT+CFUN=0). Returns 0 when the modem said OK, else -1 (also when `stopFd`, the
/// caller's stop as send_at_sync takes it, ended the wait for the answer).
int power_off(int stopFd = -1);

/// The channel's report callback that radioctrl_setup installs: -1 when no table is registered, else 0.
int unsolicited_handler(int event, const char* text, at_channel_ctx* context);

/// Reads the modem's own radio id (AT^DAOCNDI?), the paired radio id (AT^DPDIL?) and the access password
/// (AT^DAPI?) into three buffers of RADIOCTRL_TEXT_SIZE bytes. Returns 0, or -1 (the buffers then empty).
int query_raw_id_pw(char* id0, char* id1, char* password);

/// Writes the paired radio id and the access password back to the modem. The own id is the modem's and no
/// command sets it, so it is not sent. An empty value is not written. Returns 0, or -1 when a value cannot
/// travel in an AT command (a quote, a control character, more than 65 characters) or the modem refused.
int set_radioIdPasswd(const char* id0, const char* id1, const char* password);

/// Binds the modem's auto-organised network's data bearer to the data interface kxn40 again (AT^DPDBC), as
/// after a modem reset. Returns 0, or -1.
int set_reauto_organized_network_kxn40();
