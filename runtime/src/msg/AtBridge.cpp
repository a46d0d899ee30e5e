#include "runtime/AtBridge.h"

#include <cstring>

#include "runtime/Log.h"
#include "runtime/MsgId.h"

namespace runtime {
namespace {

// One row per command with an AT operation. A setting reads its argument from the request value, a query writes
// through the reply value's typed setter, which leaves an unchanged reply (and its text) alone.
using Op = int (*)(hw_at_t* h, const MsgData* request, MsgData* reply);

struct Dispatch {
    MsgId id;
    bool isQuery;
    Op op;
};

template <auto Member>
int boolSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    return (h->*Member)(h, static_cast<const MsgDataBool*>(request)->getValue());
}

template <auto Member>
int intSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    return (h->*Member)(h, static_cast<const MsgDataInt*>(request)->getValue());
}

template <auto Member>
int textSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    return (h->*Member)(h, static_cast<const MsgDataString*>(request)->getValue());
}

template <auto Member>
int radioConfigSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    return (h->*Member)(h, static_cast<const MsgDataRadioParamsConfig*>(request)->getConfig());
}

int bearerConfigSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    const auto* config = static_cast<const MsgDataPsDataBearerConfig*>(request);
    return h->config_ps_data_bearer(h, config->getDataPrio(), config->getDevName());
}

int netCfgSetting(hw_at_t* h, const MsgData* request, MsgData*) {
    const auto* config = static_cast<const MsgDataNetcfg*>(request);
    return h->net_cfg(h, config->getNcType(), config->getMasterIp(), config->getSlaveIp());
}

template <auto Member>
int pairQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    bool first = false;
    bool second = false;
    const int ret = (h->*Member)(h, &first, &second);
    if (ret == 0) {
        static_cast<MsgDataBoolBool*>(reply)->setBool(first, second);
    }
    return ret;
}

template <auto Member>
int boolQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    bool on = false;
    const int ret = (h->*Member)(h, &on);
    if (ret == 0) {
        static_cast<MsgDataBool*>(reply)->setBool(on);
    }
    return ret;
}

int radioReportingQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    bool on = false;
    radio_params_t params{};  // read, but only the switch is answered
    const int ret = h->get_reporting_radio_params_state(h, &on, &params);
    if (ret == 0) {
        static_cast<MsgDataBool*>(reply)->setBool(on);
    }
    return ret;
}

template <auto Member>
int intQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    int value = 0;
    const int ret = (h->*Member)(h, &value);
    if (ret == 0) {
        static_cast<MsgDataInt*>(reply)->setInt(value);
    }
    return ret;
}

template <auto Member>
int textQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    char text[65] = {};
    const int ret = (h->*Member)(h, text, sizeof(text));
    if (ret == 0) {
        static_cast<MsgDataString*>(reply)->setValue(text);
    }
    return ret;
}

template <auto Member>
int radioConfigQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    radio_params_config_t config{};
    const int ret = (h->*Member)(h, &config);
    if (ret == 0) {
        static_cast<MsgDataRadioParamsConfig*>(reply)->setConfig(&config);
    }
    return ret;
}

int devInfoQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    aocn_dev_info_t info{};
    const int ret = h->get_aocn_dev_info(h, &info);
    if (ret == 0) {
        static_cast<MsgDataAocnDevInfo*>(reply)->setDevInfo(&info);
    }
    return ret;
}

int devAddrQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    dev_addrs_t addrs{};
    const int ret = h->get_aocn_dev_addr(h, &addrs);
    if (ret == 0) {
        static_cast<MsgDataAocnDevAddr*>(reply)->setDevAddr(&addrs);
    }
    return ret;
}

int bearerStatesQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    bool on = false;
    ps_data_bearer_states_t states{};
    const int ret = h->get_reporting_ps_data_bearer_state(h, &on, &states);
    if (ret == 0) {
        static_cast<MsgDataAllPsDataBearerStates*>(reply)->setValue(on, &states);
    }
    return ret;
}

int netCfgQuery(hw_at_t* h, const MsgData*, MsgData* reply) {
    int type = 0;
    char address[16] = {};
    const int ret = h->get_net_cfg(h, &type, address, sizeof(address));
    if (ret == 0) {
        // One address is read: it becomes the master's, and the slave's is cleared.
        static_cast<MsgDataNetcfg*>(reply)->setConfig(type, address, "");
    }
    return ret;
}

int atCommand(hw_at_t* h, const MsgData* request, MsgData* reply) {
    char text[256] = {};
    const int ret = h->send_command(h, static_cast<const MsgDataString*>(request)->getValue(), text, sizeof(text));
    static_cast<MsgDataString*>(reply)->setValue(ret == 0 ? text : "ERROR");
    return ret;
}

constexpr Dispatch kDispatch[] = {
    {MSG_ID_ENABLE_CFUN, false, boolSetting<&hw_at_t::enable_cfun>},
    {MSG_ID_ENABLE_REPORTING_ACCESS_STATE, false, boolSetting<&hw_at_t::enable_reporting_access_state>},
    {MSG_ID_GET_ACCESS_STATE, true, pairQuery<&hw_at_t::get_access_state>},
    {MSG_ID_ENABLE_REPORTING_SYNC_STATE, false, boolSetting<&hw_at_t::enable_reporting_sync_state>},
    {MSG_ID_GET_SYNC_STATE, true, pairQuery<&hw_at_t::get_sync_state>},
    {MSG_ID_ENABLE_REPORTING_PS_DATA_BEARER_STATE, false, boolSetting<&hw_at_t::enable_reporting_ps_data_bearer_state>},
    {MSG_ID_GET_PS_DATA_BEARER_STATE, true, bearerStatesQuery},
    {MSG_ID_CONFIG_PS_DATA_BEARER, false, bearerConfigSetting},
    {MSG_ID_ENABLE_REPORTING_MAX_POWER, false, boolSetting<&hw_at_t::enable_reporting_max_power>},
    {MSG_ID_GET_MAX_POWER_STATE, true, pairQuery<&hw_at_t::get_max_power_state>},
    {MSG_ID_CONFIG_RADIO_PARAMS, false, radioConfigSetting<&hw_at_t::config_radio_params>},
    {MSG_ID_GET_CONFIGURED_RADIO_PARAMS, true, radioConfigQuery<&hw_at_t::get_configured_radio_params>},
    {MSG_ID_ENABLE_REPORTING_RADIO_PARAMS, false, boolSetting<&hw_at_t::enable_reporting_radio_params>},
    {MSG_ID_GET_REPORTING_RADIO_PARAMS_STATE, true, radioReportingQuery},
    {MSG_ID_CONFIG_AOCN_BAND, false, intSetting<&hw_at_t::config_aocn_band>},
    {MSG_ID_CONFIG_AOCN_TYPE, false, intSetting<&hw_at_t::config_aocn_type>},
    {MSG_ID_GET_AOCN_DEV_INFO, true, devInfoQuery},
    {MSG_ID_GET_AOCN_DEV_ADDR, true, devAddrQuery},
    {MSG_ID_CONFIG_AOCN_PAIRING_DEV_ID, false, textSetting<&hw_at_t::config_aocn_paired_dev_id>},
    {MSG_ID_GET_AOCN_PAIRED_DEV_ID, true, textQuery<&hw_at_t::get_aocn_paired_dev_id>},
    {MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD, false, textSetting<&hw_at_t::config_aocn_access_password>},
    {MSG_ID_GET_AOCN_ACCESS_PASSWORD, true, textQuery<&hw_at_t::get_aocn_access_password>},
    {MSG_ID_EXEC_FXT_COMMAND, false, textSetting<&hw_at_t::exec_fxt_command>},
    {MSG_ID_SAVE_RADIO_PARAMS_TO_NVRAM, false, radioConfigSetting<&hw_at_t::save_radio_params_to_nvram>},
    {MSG_ID_GET_RADIO_PARAMS_FROM_NVRAM, true, radioConfigQuery<&hw_at_t::get_radio_params_from_nvram>},
    {MSG_ID_ENABLE_FREQ_HOPPING_CTRL, false, boolSetting<&hw_at_t::enable_freq_hopping_ctrl>},
    {MSG_ID_GET_FREQ_HOPPING_CTRL_ENABLED_STATE, true, boolQuery<&hw_at_t::get_freq_hopping_ctrl_enabled_state>},
    {MSG_ID_CONFIG_UART_BAUD_RATE, false, intSetting<&hw_at_t::config_uart_baud_rate>},
    {MSG_ID_GET_UART_BAUD_RATE, true, intQuery<&hw_at_t::get_uart_baud_rate>},
    {MSG_ID_SET_TDD_CONFIG, false, intSetting<&hw_at_t::set_tdd_config>},
    {MSG_ID_GET_TDD_CONFIG, true, intQuery<&hw_at_t::get_tdd_config>},
    {MSG_ID_ENABLE_ELOG, false, boolSetting<&hw_at_t::enable_elog>},
    {MSG_ID_GET_ELOG_ENABLED_STATE, true, boolQuery<&hw_at_t::get_elog_enabled_state>},
    {MSG_ID_ENABLE_ELOG_FTP_SERVER, false, boolSetting<&hw_at_t::enable_elog_ftp_server>},
    {MSG_ID_GET_ELOG_FTP_SERVER_ENABLED_STATE, true, boolQuery<&hw_at_t::get_elog_ftp_server_state>},
    {MSG_ID_NET_CFG, false, netCfgSetting},
    {MSG_ID_GET_NET_CONFIGURATION, true, netCfgQuery},
    {MSG_ID_POWER_CTRL, false, intSetting<&hw_at_t::power_ctrl>},
    {MSG_ID_START_OTA, false, intSetting<&hw_at_t::start_ota>},
    {MSG_ID_GET_MOD_VERSION, true, textQuery<&hw_at_t::get_mod_version>},
    {MSG_ID_GET_PHY_VERSION, true, textQuery<&hw_at_t::get_phy_version>},
    {MSG_ID_GET_UPL_VERSION, true, textQuery<&hw_at_t::get_upl_version>},
};

const Dispatch* findDispatch(int msgId) {
    for (const Dispatch& row : kDispatch) {
        if (row.id == msgId) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

AtBridge::AtBridge(AtEventListener* listener, RadioTextOrder radioEvents)
    : mListener(listener), mRadioEvents(radioEvents) {}

AtBridge::~AtBridge() {
    close();
}

int AtBridge::open(const char* devName) {
    if (devName == nullptr) {
        return -2;
    }
    close();
    size_t n = 0;
    while (n + 1 < sizeof(mDevName) && devName[n] != '\0') {
        mDevName[n] = devName[n];
        ++n;
    }
    mDevName[n] = '\0';
    mHld = hw_at_open(mDevName, &AtBridge::atEventCb, this);
    return mHld != nullptr ? 0 : -1;
}

void AtBridge::close() {
    if (mHld != nullptr) {
        mHld->close(mHld);
        mHld = nullptr;
    }
}

int AtBridge::sendCommand(int msgId, const MsgData* request, MsgData* reply) {
    if (mHld == nullptr) {
        return -4;
    }
    if (msgId == MSG_ID_SEND_AT_CMD) {
        return request == nullptr || reply == nullptr ? 0 : atCommand(mHld, request, reply);
    }
    const Dispatch* row = findDispatch(msgId);
    if (row == nullptr) {
        return -2;
    }
    if ((row->isQuery ? static_cast<const void*>(reply) : static_cast<const void*>(request)) == nullptr) {
        return 0;
    }
    return row->op(mHld, request, reply);
}

bool AtBridge::dispatchEvent(const char* event, AtEventListener& listener, RadioTextOrder radioEvents) {
    event_t record{};
    memcpy(&record, event, sizeof(record));
    const int id = record.header.event_id;
    switch (id) {
        case AT_EVENT_ACCESS_STATE: {
            MsgDataAccessReportingState value(record.access.state);
            listener.onATEvent(id, MSG_ID_EVT_ACCESS_STATE, value);
            return true;
        }
        case AT_EVENT_SYNC_STATE: {
            MsgDataSyncReportingState value(record.sync.state);
            listener.onATEvent(id, MSG_ID_EVT_SYNC_STATE, value);
            return true;
        }
        case AT_EVENT_PS_BEARER_DATA_STATE: {
            const ps_data_bearer_state_t state{record.bearer.data_priority, record.bearer.state};
            MsgDataPsDataBearerState value(&state);
            listener.onATEvent(id, MSG_ID_EVT_PS_DATA_BEARER_STATE, value);
            return true;
        }
        case AT_EVENT_MAX_POWER_STATE: {
            MsgDataMaxPowerReportingState value(record.max_power.state);
            listener.onATEvent(id, MSG_ID_EVT_MAX_POWER_STATE, value);
            return true;
        }
        case AT_EVENT_RADIO_PARAMS: {
            MsgDataRadioParams value(&record.radio.params, radioEvents);
            listener.onATEvent(id, MSG_ID_EVT_RADIO_PARAMS, value);
            return true;
        }
        default:
            LOGW("AT event (id: %d) not handled!", id);
            return false;
    }
}

void AtBridge::atEventCb(char* event, void* ctx) {
    auto* bridge = static_cast<AtBridge*>(ctx);
    if (bridge != nullptr && event != nullptr && bridge->mListener != nullptr) {
        dispatchEvent(event, *bridge->mListener, bridge->mRadioEvents);
    }
}

}  // namespace runtime
