#pragma once
// The device-test library's operations (wireless, Bluetooth, GPS) that the daemon calls. Each returns
// a signed status, 0 on success. They are bound weakly: a unit whose image lacks the library still runs
// the daemon, and each such call then fails with -118 instead of the daemon not starting at all.

#include <cstdint>

namespace fxt_hwk {
int wifiCheck();
int btCheck();
int gpsCheck();
int wifiCtrl(int flag);
int btCtrl(int flag);
int gpsCtrl(int flag, int svid, int* first, int* second);
int txTest(int flag, int16_t power, uint16_t rate, uint8_t channel);
int rxTest(int flag, uint8_t channel, uint16_t rate, int* count);
}  // namespace fxt_hwk
