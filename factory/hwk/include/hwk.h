#pragma once
// libhwk: the device-test operations of the board's wireless, Bluetooth and GPS parts. Only the GPS operations
// act: they run the outside test program /system/bin/gpstest and read what it prints into files under
// /data/local/hwk. The Wi-Fi, Bluetooth and radio operations accept their arguments and report success; the two
// check operations only say that they were entered. Progress goes to standard output.
//
// Called from one thread of the caller at a time; the library keeps no state between calls.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Makes sure /data/local/hwk exists: 0, or -2 when it is missing and cannot be made.
int32_t hwk_path_check(void);

int32_t hwk_wifiCheck(void);
int32_t hwk_btCheck(void);

int32_t hwk_wifiCtrl(int32_t flag);
int32_t hwk_btCtrl(int32_t flag);
int32_t hwk_TxCtrl(int32_t flag);
/// `count` (may be NULL) receives the packet count of a stopped receipt; it is left as it is here.
int32_t hwk_RxCtrl(int32_t flag, int32_t* count);
int32_t hwk_SetTxChannel(int32_t channel);
int32_t hwk_SetTxRate(int32_t rate);
int32_t hwk_SetTxPower(int32_t power);
int32_t hwk_SetRxChannel(int32_t channel);
int32_t hwk_SetRxRate(int32_t rate);

/// Flag 1 sets channel, rate and power and starts transmitting; any other flag stops.
int32_t hwk_TxTest(int32_t flag, int16_t power, uint16_t rate, uint8_t channel);
/// Flag 1 sets channel and rate and starts receiving; any other flag stops. `count` (may be NULL) receives the
/// packet count.
int32_t hwk_RxTest(int32_t flag, uint8_t channel, uint16_t rate, int32_t* count);

/// Runs `gpstest check`: -1 when it reports a failure or cannot be run, else 0.
int32_t hwk_gpsCheck(void);
/// Flag 1 starts the GPS, 2 searches for satellite `svid` and gives the satellite id and its carrier-to-noise
/// value found (either output may be NULL), any other flag stops. 0 when gpstest ran to its end, else -1.
int32_t hwk_gpsCtrl(int32_t flag, int32_t svid, int32_t* first, int32_t* second);

#ifdef __cplusplus
}
#endif
