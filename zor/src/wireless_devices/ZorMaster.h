#pragma once
// The radio device of the air end, as the master processor drives it. One implementation per device type
// (the OFDM modem today; WiFi later). Operations come from the processor task and the pairing task; each
// device serialises them itself. Events reach the observer on the device's own reader thread.

#include <atomic>
#include <cstdint>

namespace runtime {
class MsgData;
}

namespace zor {

using runtime::MsgData;

class ZorMasterObserver {
public:
    virtual ~ZorMasterObserver() = default;
    /// A radio event (zor_event_t); `data` lives only for the call.
    virtual void handleEventReport(uint8_t networkId, int eventId, const MsgData* data) = 0;
};

class ZorMaster {
public:
    ZorMaster(const char* typeName, uint8_t networkId) : mTypeName(typeName), mNetworkId(networkId) {}
    virtual ~ZorMaster() = default;
    ZorMaster(const ZorMaster&) = delete;
    ZorMaster& operator=(const ZorMaster&) = delete;

    const char* getTypeName() const { return mTypeName; }
    uint8_t getNetworkId() const { return mNetworkId; }
    /// -2 for null, else 0.
    int setZorMasterObserver(ZorMasterObserver* observer);
    void unSetZorMasterObserver() { mZorMasterObserver = nullptr; }

    // Every operation returns 0 on success or a negative code.
    virtual int zor_set_default_connect() = 0;
    /// Makes a new pairing password, keeps it as the device password and writes it into the zor_paired_t.
    virtual int zor_get_paired_info(void* record) = 0;
    /// Puts back the device password that the last zor_get_paired_info replaced (a pairing that did not
    /// reach the slave).
    virtual int zor_restore_password() = 0;
    virtual int zor_enable_device(bool enable) = 0;
    virtual int zor_get_channel(void* name) = 0;
    virtual int zor_set_channel(void* name) = 0;
    virtual int zor_set_bandwidth(void* value) = 0;
    virtual int zor_set_datarate(void* value) = 0;
    virtual int zor_set_radio_config(void* text) { return notSupported(text); }
    /// `text`: at least 256 bytes.
    virtual int zor_get_radio_config(void* text) { return notSupported(text); }
    virtual int zor_enable_elog(bool /*on*/) { return -9; }
    virtual int zor_get_elog_status(bool* /*on*/) { return -9; }
    virtual int zor_get_supported_channels(void* value) = 0;
    virtual int zor_set_debug_status(bool on) = 0;
    virtual int zor_set_paired_connect() = 0;
    virtual int zor_get_password() = 0;
    virtual bool init() = 0;

protected:
    /// Hands an event to the observer, on the reader thread.
    int handled_event_report(int eventId, const MsgData* value);

private:
    static int notSupported(void* /*unused*/) { return -9; }

    const char* mTypeName;
    uint8_t mNetworkId;
    std::atomic<ZorMasterObserver*> mZorMasterObserver{nullptr};
};

}  // namespace zor
