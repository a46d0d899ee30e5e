#pragma once
// The OFDM modem as the ground end's radio device: keeps the modem on the password that pairing handed over,
// reports whether the radio link is up, switches the event log, and moves the modem between the default, the
// paired and the disconnect password. Every operation holds the modem's lock.

#include "wireless_devices/OFDMModem.h"
#include "wireless_devices/ZorSlave.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

class OFDMSlave : public ZorSlave {
public:
    static constexpr int DEVICE_TYPE_SLAVE = 1;

    OFDMSlave(const char* typeName, uint8_t networkId);
    ~OFDMSlave() override = default;

    bool init() override;
    int zor_set_default_connect() override;
    int zor_enable_device(bool enable) override;
    int zor_scan() override;
    int zor_get_scan_results(zor_scan_result_t* results) override;
    int zor_connect(void* record) override;
    int zor_disconnect(void* arg) override;
    int zor_get_connect_status(zor_connect_status_t* status) override;
    int zor_set_debug_status(bool on) override;
    int zor_get_password() override;
    int zor_get_connect_state(bool* state) override;
    int zor_enable_elog(bool on) override;
    int zor_get_elog_status(bool* on) override;

private:
    /// Programs `password` unless the modem holds it already.
    int connectTo(std::string_view password);

    OFDMModem mModem;
};

}  // namespace zor
