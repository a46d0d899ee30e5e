#include "wireless_devices/OFDMSlave.h"

#include <cstring>

#include "runtime/Log.h"
#include "runtime/ParamExt.h"
#include "setting/Settings.h"

namespace zor {

using namespace runtime;

namespace {

const char* defaultPassword() {
    const Settings* settings = Settings::getInstance();
    return settings != nullptr ? settings->getDefaultPassword() : QV_DEFAULT_PW;
}

const char* disconnectPassword() {
    const Settings* settings = Settings::getInstance();
    return settings != nullptr ? settings->getDisconnectPassword() : ZOR_DISCONNECT_PW;
}

}  // namespace

OFDMSlave::OFDMSlave(const char* typeName, uint8_t networkId)
    : ZorSlave(typeName, networkId),
      mModem([this](int eventId, const MsgData& value) { handled_event_report(eventId, &value); }) {}

bool OFDMSlave::init() {
    const auto lock = mModem.lock();
    ModemPassword current;
    if (mModem.readPassword(current) != 0) {
        return false;
    }
    if (strcmp(current, defaultPassword()) == 0) {
        zor_paired_t record{};
        const int ret = readHead(ZOR_PAIRED_INFO_FILE, reinterpret_cast<char*>(&record), sizeof(record));
        if (ret == -1) {
            LOGE("OPEN the ZOR_PAIRED_INFO_FILE failed");
        } else if (ret != 0) {
            LOGE("read ZOR_PAIRED_INFO_FILE failed");
        } else {
            char password[sizeof(record.ofdm_password) + 1] = {};
            memcpy(password, record.ofdm_password, sizeof(record.ofdm_password));
            toUpper(password, sizeof(record.ofdm_password));
            if (!isSafePassword(password)) {
                // A damaged record must not keep the unit from starting: it stays on the default password.
                LOGE("ZOR_PAIRED_INFO_FILE holds no usable password");
            } else if (mModem.programPassword(password) != 0) {
                return false;
            }
        }
    } else {
        LOGD("OFDMSlave do NOT use default password");
    }
    if (mModem.ensureRadioReports() != 0) {
        return false;
    }
    mModem.sendRadioDefaults(false);  // logged; the radio runs on the modem's own set-up
    return true;
}

int OFDMSlave::zor_set_default_connect() {
    const auto lock = mModem.lock();
    return mModem.setDefaultConnect(DEVICE_TYPE_SLAVE, defaultPassword());
}

int OFDMSlave::zor_enable_device(bool enable) {
    const auto lock = mModem.lock();
    LOGD(enable ? "OFDMSlave enabled" : "OFDMSlave disabled");
    return mModem.enableDevice(enable);
}

int OFDMSlave::zor_scan() {
    return -9;
}
int OFDMSlave::zor_get_scan_results(zor_scan_result_t* /*results*/) {
    return -9;
}
int OFDMSlave::zor_get_connect_status(zor_connect_status_t* /*status*/) {
    return -9;
}

int OFDMSlave::connectTo(std::string_view password) {
    if (!isSafePassword(password)) {
        LOGW("refused an access password that the modem cannot take");
        return -2;
    }
    ModemPassword current;
    const int ret = mModem.readPassword(current);
    if (ret != 0) {
        return ret;
    }
    if (password == current) {
        LOGW("The new password is same with current ones");
        return 0;
    }
    if (password == "default") {
        LOGW("SLAVE: use the default password");
        password = defaultPassword();
    }
    return mModem.programPassword(password, OFDMModem::CfunLog::Plain);
}

int OFDMSlave::zor_connect(void* record) {
    if (record == nullptr) {
        LOGE("The input password is NULL!");
        return -2;
    }
    const auto* paired = static_cast<const zor_paired_t*>(record);
    const auto lock = mModem.lock();
    return connectTo(fieldText(paired->ofdm_password));
}

int OFDMSlave::zor_disconnect(void* /*arg*/) {
    const auto lock = mModem.lock();
    return mModem.programPassword(disconnectPassword(), OFDMModem::CfunLog::Plain);
}

int OFDMSlave::zor_set_debug_status(bool on) {
    const auto lock = mModem.lock();
    return mModem.enableElog(on);
}

int OFDMSlave::zor_get_password() {
    const auto lock = mModem.lock();
    ModemPassword current;
    const int ret = mModem.readPassword(current);
    if (ret != 0) {
        return ret;
    }
    return strcmp(current, defaultPassword()) == 0 ? -1 : 0;
}

int OFDMSlave::zor_get_connect_state(bool* state) {
    if (state == nullptr) {
        return -2;
    }
    const auto lock = mModem.lock();
    MsgDataAccessState reply(false, false);
    const int ret = mModem.send(MSG_ID_GET_ACCESS_STATE, nullptr, &reply);
    if (ret != 0) {
        LOGW("get_access_state failed, the ret is %d\n", ret);
        return ret;
    }
    *state = reply.getValue2();
    return 0;
}

int OFDMSlave::zor_enable_elog(bool on) {
    const auto lock = mModem.lock();
    return mModem.enableElog(on);
}

int OFDMSlave::zor_get_elog_status(bool* on) {
    const auto lock = mModem.lock();
    return mModem.getElogStatus(on);
}

}  // namespace zor
