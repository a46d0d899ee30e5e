#pragma once
// The radio device of the ground end, as the slave processor drives it. Operations come from the processor
// task and the status timer; each device serialises them itself. Events reach the observer on the device's own
// reader thread.

#include <atomic>
#include <cstdint>

namespace runtime {
class MsgData;
}

namespace zor {

using runtime::MsgData;

struct zor_scan_result_t;
struct zor_connect_status_t;

class ZorSlaveObserver {
public:
    virtual ~ZorSlaveObserver() = default;
    /// A radio event (zor_event_t); `data` lives only for the call.
    virtual void handleEventReport(uint8_t networkId, int eventId, const MsgData* data) = 0;
};

class ZorSlave {
public:
    ZorSlave(const char* typeName, uint8_t networkId) : mTypeName(typeName), mNetworkId(networkId) {}
    virtual ~ZorSlave() = default;
    ZorSlave(const ZorSlave&) = delete;
    ZorSlave& operator=(const ZorSlave&) = delete;

    const char* getTypeName() const { return mTypeName; }
    uint8_t getNetworkId() const { return mNetworkId; }
    /// -2 for null, else 0.
    int setZorSlaveObserver(ZorSlaveObserver* observer);
    void unSetZorSlaveObserver() { mZorSlaveObserver = nullptr; }

    virtual int zor_set_default_connect() = 0;
    virtual int zor_enable_device(bool enable) = 0;
    virtual int zor_scan() = 0;
    virtual int zor_get_scan_results(zor_scan_result_t* results) = 0;
    /// Programs the ofdm_password of the zor_paired_t unless the modem already holds it.
    virtual int zor_connect(void* record) = 0;
    virtual int zor_disconnect(void* arg) = 0;
    virtual int zor_get_connect_status(zor_connect_status_t* status) = 0;
    virtual int zor_set_debug_status(bool on) = 0;
    virtual int zor_get_password() = 0;
    virtual int zor_get_connect_state(bool* state) = 0;
    virtual int zor_enable_elog(bool /*on*/) { return -9; }
    virtual int zor_get_elog_status(bool* /*on*/) { return -9; }
    virtual bool init() = 0;

protected:
    int handled_event_report(int eventId, const MsgData* value);

private:
    const char* mTypeName;
    uint8_t mNetworkId;
    std::atomic<ZorSlaveObserver*> mZorSlaveObserver{nullptr};
};

}  // namespace zor
