#include "aal/links/UARTLink.h"

#include <runtime/Log.h>

namespace kov {

int UARTLink::open(LinkAttribute* attr) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!attr || attr->getLinkType() != LinkAttribute::LINK_TYPE_UART) {
        return -2;
    }
    if (LinkBase::open(attr) != 0) {
        return -2;
    }
    auto* uart = static_cast<UARTLinkAttribute*>(attr);
    if (uart->mDevName[0] == '\0') {
        return -2;
    }
    uart_t* handle = uart_open(uart->mDevName, allocBufferCb, fillBufferDoneCb, callbackContext());
    if (!handle) {
        LOGW("Failed to call uart_open!");
        return -1;
    }
    const struct {
        int (*set)(uart_t*, unsigned);
        int value;
        const char* name;
    } settings[] = {
        {handle->set_baud_rate, uart->mBaudRate, "set_baud_rate"},
        {handle->set_data_bits, uart->mDataBits, "set_data_bits"},
        {handle->set_stop_bits, uart->mStopBits, "set_stop_bits"},
        {handle->set_parity, uart->mParity, "set_parity"},
        {handle->set_flow_control, uart->mFlowControl, "set_flow_control"},
    };
    for (const auto& setting : settings) {
        int ret = setting.set(handle, static_cast<unsigned>(setting.value));
        if (ret != 0) {
            LOGW("Failed to call %s!", setting.name);
            handle->close(handle);
            return ret;
        }
    }
    std::lock_guard lock(mLock);
    mDriver.attach(handle);
    mLinkAttr = *uart;
    return 0;
}

}  // namespace kov
