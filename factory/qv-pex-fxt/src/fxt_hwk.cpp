#include "fxt_hwk.h"

#include "fxt_log.h"
#include "fxt_msg.h"

extern "C" {
__attribute__((weak)) int hwk_wifiCheck();
__attribute__((weak)) int hwk_btCheck();
__attribute__((weak)) int hwk_gpsCheck();
__attribute__((weak)) int hwk_wifiCtrl(int flag);
__attribute__((weak)) int hwk_btCtrl(int flag);
__attribute__((weak)) int hwk_gpsCtrl(int flag, int svid, int* first, int* second);
__attribute__((weak)) int hwk_TxTest(int flag, int16_t power, uint16_t rate, uint8_t channel);
__attribute__((weak)) int hwk_RxTest(int flag, uint8_t channel, uint16_t rate, int* count);
}

namespace fxt_hwk {
namespace {

template <typename F, typename... A>
int call(F* f, const char* name, A... args) {
    if (f == nullptr) {
        FXT_LOG("%s is not in the image", name);
        return FXT_ERR_SYSCALL;
    }
    return f(args...);
}

}  // namespace

int wifiCheck() {
    return call(hwk_wifiCheck, "hwk_wifiCheck");
}
int btCheck() {
    return call(hwk_btCheck, "hwk_btCheck");
}
int gpsCheck() {
    return call(hwk_gpsCheck, "hwk_gpsCheck");
}
int wifiCtrl(int flag) {
    return call(hwk_wifiCtrl, "hwk_wifiCtrl", flag);
}
int btCtrl(int flag) {
    return call(hwk_btCtrl, "hwk_btCtrl", flag);
}
int gpsCtrl(int flag, int svid, int* first, int* second) {
    return call(hwk_gpsCtrl, "hwk_gpsCtrl", flag, svid, first, second);
}
int txTest(int flag, int16_t power, uint16_t rate, uint8_t channel) {
    return call(hwk_TxTest, "hwk_TxTest", flag, power, rate, channel);
}
int rxTest(int flag, uint8_t channel, uint16_t rate, int* count) {
    return call(hwk_RxTest, "hwk_RxTest", flag, channel, rate, count);
}

}  // namespace fxt_hwk
