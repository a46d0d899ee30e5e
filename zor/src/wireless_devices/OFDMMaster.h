#pragma once
// The OFDM modem as the air end's radio device: makes the modem a master on the device password, serves the
// master processor's channel, radio configuration and event-log commands, and the three steps of pairing
// (default password, a new random password, the paired password). Every operation holds the modem's lock.

#include "setting/Settings.h"
#include "wireless_devices/OFDMModem.h"
#include "wireless_devices/ZorMaster.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

class OFDMMaster : public ZorMaster {
public:
    static constexpr int DEVICE_TYPE_MASTER = 0;

    OFDMMaster(const char* typeName, uint8_t networkId);
    ~OFDMMaster() override = default;

    bool init() override;
    int zor_set_default_connect() override;
    int zor_get_paired_info(void* record) override;
    int zor_restore_password() override;
    int zor_enable_device(bool enable) override;
    int zor_get_channel(void* name) override;
    int zor_set_channel(void* name) override;
    int zor_set_bandwidth(void* value) override;
    int zor_set_datarate(void* value) override;
    int zor_set_radio_config(void* text) override;
    int zor_get_radio_config(void* text) override;
    int zor_enable_elog(bool on) override;
    int zor_get_elog_status(bool* on) override;
    int zor_get_supported_channels(void* value) override;
    int zor_set_debug_status(bool on) override;
    int zor_set_paired_connect() override;
    int zor_get_password() override;

    /// The channel name ("1" to "11") of a frequency in tenths of MHz, or null outside every channel.
    static const char* channelOfFrequency(int freq);
    /// A radio configuration text that fits "AT^DRPC=" on one line and can change nothing else.
    static bool isSafeRadioConfig(std::string_view text);

private:
    /// The device password (8 characters, upper case) from the password file, else the chip id.
    int devicePassword(char (&out)[ZOR_PASSWORD_LEN + 1]);
    /// Programs the device password unless the modem holds it already.
    int applyDevicePassword();

    FreqTable mFreqTable{};
    // The password file before the last zor_get_paired_info replaced it, for a pairing that fails.
    char mPreviousPassword[ZOR_PASSWORD_LEN] = {};
    bool mHadPreviousPassword = false;
    bool mPasswordReplaced = false;
    OFDMModem mModem;
};

}  // namespace zor
