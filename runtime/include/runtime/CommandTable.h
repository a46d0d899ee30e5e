#pragma once
// The one table of the daemon commands: identifier, name (without the daemon's "KOV_" or "ZOR_" prefix), kind,
// and the value classes of its data and its reply. Message parsers, senders and the AT bridge all read it; nothing
// writes it. CommandCatalogue adds a daemon's prefix and finds a command by the text that begins a PARAM_EXT value.

#include <memory>
#include <string_view>

#include "runtime/MsgData.h"
#include "runtime/MsgId.h"

namespace runtime {

enum class CommandKind : unsigned char {
    INVALID,
    HEART_BEAT,  // sent periodically in a PARAM_EXT_VALUE between the two daemons
    REQUEST,     // PARAM_EXT_SET of name, comma and value text; answered by a PARAM_EXT_ACK
    QUERY,       // PARAM_EXT_SET of the name alone; the ACK carries the reply value
    COMMAND,     // PARAM_EXT_SET of the name alone, without data or reply
    EVENT,       // a radio event in a PARAM_EXT_VALUE to the subscribed components
    NAME_ONLY,   // known by name, accepted by no message
};

/// The value classes of the MsgData family, by class name without "MsgData".
enum class ValueClass : unsigned char {
    NONE,
    AccessPassword,
    AccessReportingState,
    AccessState,
    AllPsDataBearerStates,
    AocnBand,
    AocnDevAddr,
    AocnDevInfo,
    AocnType,
    AtCmdExecResult,
    AtCommand,
    CFunEnabledState,
    DevId,
    ElogEnabledState,
    ElogFtpServerEnabledState,
    EvtEnabledState,
    FreqHoppingCtrlEnabledState,
    FxtCommand,
    HeartBeat,
    LogLevel,
    MaxPowerReportingState,
    MaxPowerState,
    Netcfg,
    Ping,
    PowerCtrl,
    PsDataBearerConfig,
    PsDataBearerState,
    RadioParams,
    RadioParamsConfig,
    ReportingAccessStateEnabledState,
    ReportingMaxPowerStateEnabledState,
    ReportingPsDataBearerStateEnabledState,
    ReportingRadioParamsEnabledState,
    ReportingSyncStateEnabledState,
    StartOTA,
    SyncReportingState,
    SyncState,
    TddConfig,
    UartBaudRate,
    VersionStr,
};

struct CommandInfo {
    MsgId id;
    std::string_view name;
    CommandKind kind;
    ValueClass value;
    ValueClass reply;
};

inline constexpr CommandInfo kCommands[MSG_ID_MAX] = {
    {MSG_ID_INVALID, "", CommandKind::INVALID, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_HEARTBEAT, "HEARTBEAT", CommandKind::HEART_BEAT, ValueClass::HeartBeat, ValueClass::NONE},
    {MSG_ID_PING, "PING", CommandKind::REQUEST, ValueClass::Ping, ValueClass::NONE},
    {MSG_ID_GET_VERSION, "GET_VERSION", CommandKind::QUERY, ValueClass::NONE, ValueClass::VersionStr},
    {MSG_ID_REPLY_VERSION, "REPLY_VERSION", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_ENABLE_CFUN, "ENABLE_CFUN", CommandKind::REQUEST, ValueClass::CFunEnabledState, ValueClass::NONE},
    {MSG_ID_ENABLE_REPORTING_ACCESS_STATE, "ENABLE_REPORTING_ACCESS_STATE", CommandKind::REQUEST,
     ValueClass::ReportingAccessStateEnabledState, ValueClass::NONE},
    {MSG_ID_GET_ACCESS_STATE, "GET_ACCESS_STATE", CommandKind::QUERY, ValueClass::NONE, ValueClass::AccessState},
    {MSG_ID_REPLY_ACCESS_STATE, "REPLY_ACCESS_STATE", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_ENABLE_REPORTING_SYNC_STATE, "ENABLE_REPORTING_SYNC_STATE", CommandKind::REQUEST,
     ValueClass::ReportingSyncStateEnabledState, ValueClass::NONE},
    {MSG_ID_GET_SYNC_STATE, "GET_SYNC_STATE", CommandKind::QUERY, ValueClass::NONE, ValueClass::SyncState},
    {MSG_ID_REPLY_SYNC_STATE, "REPLY_SYNC_STATE", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_ENABLE_REPORTING_PS_DATA_BEARER_STATE, "ENABLE_REPORTING_PS_DATA_BEARER_STATE", CommandKind::REQUEST,
     ValueClass::ReportingPsDataBearerStateEnabledState, ValueClass::NONE},
    {MSG_ID_GET_PS_DATA_BEARER_STATE, "GET_PS_DATA_BEARER_STATE", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::AllPsDataBearerStates},
    {MSG_ID_REPLY_PS_DATA_BEARER_STATE, "REPLY_PS_DATA_BEARER_STATE", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_CONFIG_PS_DATA_BEARER, "CONFIG_PS_DATA_BEARER", CommandKind::REQUEST, ValueClass::PsDataBearerConfig,
     ValueClass::NONE},
    {MSG_ID_ENABLE_REPORTING_MAX_POWER, "ENABLE_REPORTING_MAX_POWER", CommandKind::REQUEST,
     ValueClass::ReportingMaxPowerStateEnabledState, ValueClass::NONE},
    {MSG_ID_GET_MAX_POWER_STATE, "GET_MAX_POWER_STATE", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::MaxPowerState},
    {MSG_ID_REPLY_MAX_POWER_STATE, "REPLY_MAX_POWER_STATE", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_CONFIG_RADIO_PARAMS, "CONFIG_RADIO_PARAMS", CommandKind::REQUEST, ValueClass::RadioParamsConfig,
     ValueClass::NONE},
    {MSG_ID_GET_CONFIGURED_RADIO_PARAMS, "GET_CONFIGURED_RADIO_PARAMS", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::RadioParamsConfig},
    {MSG_ID_REPLY_CONFIGURED_RADIO_PARAMS, "REPLY_CONFIGURED_RADIO_PARAMS", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_ENABLE_REPORTING_RADIO_PARAMS, "ENABLE_REPORTING_RADIO_PARAMS", CommandKind::REQUEST,
     ValueClass::ReportingRadioParamsEnabledState, ValueClass::NONE},
    {MSG_ID_GET_REPORTING_RADIO_PARAMS_STATE, "GET_REPORTING_RADIO_PARAMS_STATE", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::ReportingRadioParamsEnabledState},
    {MSG_ID_REPLY_RADIO_PARAMS, "REPLY_RADIO_PARAMS", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_CONFIG_AOCN_BAND, "CONFIG_AOCN_BAND", CommandKind::REQUEST, ValueClass::AocnBand, ValueClass::NONE},
    {MSG_ID_CONFIG_AOCN_TYPE, "CONFIG_AOCN_TYPE", CommandKind::REQUEST, ValueClass::AocnType, ValueClass::NONE},
    {MSG_ID_GET_AOCN_DEV_INFO, "GET_AOCN_DEV_INFO", CommandKind::QUERY, ValueClass::NONE, ValueClass::AocnDevInfo},
    {MSG_ID_REPLY_AOCN_DEV_INFO, "REPLY_AOCN_DEV_INFO", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_GET_AOCN_DEV_ADDR, "GET_AOCN_DEV_ADDR", CommandKind::QUERY, ValueClass::NONE, ValueClass::AocnDevAddr},
    {MSG_ID_CONFIG_AOCN_PAIRING_DEV_ID, "CONFIG_AOCN_PAIRING_DEV_ID", CommandKind::REQUEST, ValueClass::DevId,
     ValueClass::NONE},
    {MSG_ID_GET_AOCN_PAIRED_DEV_ID, "GET_AOCN_PAIRED_DEV_ID", CommandKind::QUERY, ValueClass::NONE, ValueClass::DevId},
    {MSG_ID_REPLY_AOCN_PAIRED_DEV_ID, "REPLY_AOCN_PAIRED_DEV_ID", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD, "CONFIG_AOCN_ACCESS_PASSWORD", CommandKind::REQUEST,
     ValueClass::AccessPassword, ValueClass::NONE},
    {MSG_ID_GET_AOCN_ACCESS_PASSWORD, "GET_AOCN_ACCESS_PASSWORD", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::AccessPassword},
    {MSG_ID_REPLY_AOCN_ACCESS_PASSWORD, "REPLY_AOCN_ACCESS_PASSWORD", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_EXEC_FXT_COMMAND, "EXEC_FXT_COMMAND", CommandKind::REQUEST, ValueClass::FxtCommand, ValueClass::NONE},
    {MSG_ID_SAVE_RADIO_PARAMS_TO_NVRAM, "SAVE_RADIO_PARAMS_TO_NVRAM", CommandKind::REQUEST,
     ValueClass::RadioParamsConfig, ValueClass::NONE},
    {MSG_ID_GET_RADIO_PARAMS_FROM_NVRAM, "GET_RADIO_PARAMS_FROM_NVRAM", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::RadioParamsConfig},
    {MSG_ID_REPLY_RADIO_PARAMS_FROM_NVRAM, "REPLY_RADIO_PARAMS_FROM_NVRAM", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_ENABLE_FREQ_HOPPING_CTRL, "ENABLE_FREQ_HOPPING_CTRL", CommandKind::REQUEST,
     ValueClass::FreqHoppingCtrlEnabledState, ValueClass::NONE},
    {MSG_ID_GET_FREQ_HOPPING_CTRL_ENABLED_STATE, "GET_FREQ_HOPPING_CTRL_ENABLED_STATE", CommandKind::QUERY,
     ValueClass::NONE, ValueClass::FreqHoppingCtrlEnabledState},
    {MSG_ID_REPLY_FREQ_HOPPING_CTRL_ENABLED_STATE, "REPLY_FREQ_HOPPING_CTRL_ENABLED_STATE", CommandKind::NAME_ONLY,
     ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_CONFIG_UART_BAUD_RATE, "CONFIG_UART_BAUD_RATE", CommandKind::REQUEST, ValueClass::UartBaudRate,
     ValueClass::NONE},
    {MSG_ID_GET_UART_BAUD_RATE, "GET_UART_BAUD_RATE", CommandKind::QUERY, ValueClass::NONE, ValueClass::UartBaudRate},
    {MSG_ID_REPLY_UART_BAUD_RATE, "REPLY_UART_BAUD_RATE", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_SET_TDD_CONFIG, "SET_TDD_CONFIG", CommandKind::REQUEST, ValueClass::TddConfig, ValueClass::NONE},
    {MSG_ID_GET_TDD_CONFIG, "GET_TDD_CONFIG", CommandKind::QUERY, ValueClass::NONE, ValueClass::TddConfig},
    {MSG_ID_REPLY_TDD_CONFIG, "REPLY_TDD_CONFIG", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_ENABLE_ELOG, "ENABLE_ELOG", CommandKind::REQUEST, ValueClass::ElogEnabledState, ValueClass::NONE},
    {MSG_ID_GET_ELOG_ENABLED_STATE, "GET_ELOG_ENABLED_STATE", CommandKind::QUERY, ValueClass::NONE,
     ValueClass::ElogEnabledState},
    {MSG_ID_REPLY_ELOG_ENABLED_STATE, "REPLY_ELOG_ENABLED_STATE", CommandKind::NAME_ONLY, ValueClass::NONE,
     ValueClass::NONE},
    {MSG_ID_ENABLE_ELOG_FTP_SERVER, "ENABLE_ELOG_FTP_SERVER", CommandKind::REQUEST,
     ValueClass::ElogFtpServerEnabledState, ValueClass::NONE},
    {MSG_ID_GET_ELOG_FTP_SERVER_ENABLED_STATE, "GET_ELOG_FTP_SERVER_ENABLED_STATE", CommandKind::QUERY,
     ValueClass::NONE, ValueClass::ElogFtpServerEnabledState},
    {MSG_ID_REPLY_ELOG_FTP_SERVER_ENABLED_STATE, "REPLY_ELOG_FTP_SERVER_ENABLED_STATE", CommandKind::NAME_ONLY,
     ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_NET_CFG, "NET_CFG", CommandKind::REQUEST, ValueClass::Netcfg, ValueClass::NONE},
    {MSG_ID_GET_NET_CONFIGURATION, "GET_NET_CONFIGURATION", CommandKind::QUERY, ValueClass::NONE, ValueClass::Netcfg},
    {MSG_ID_POWER_CTRL, "POWER_CTRL", CommandKind::REQUEST, ValueClass::PowerCtrl, ValueClass::NONE},
    {MSG_ID_START_OTA, "START_OTA", CommandKind::REQUEST, ValueClass::StartOTA, ValueClass::NONE},
    {MSG_ID_GET_MOD_VERSION, "GET_MOD_VERSION", CommandKind::QUERY, ValueClass::NONE, ValueClass::VersionStr},
    {MSG_ID_GET_PHY_VERSION, "GET_PHY_VERSION", CommandKind::QUERY, ValueClass::NONE, ValueClass::VersionStr},
    {MSG_ID_REPLY_PHY_VERSION, "REPLY_PHY_VERSION", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_GET_UPL_VERSION, "GET_UPL_VERSION", CommandKind::QUERY, ValueClass::NONE, ValueClass::VersionStr},
    {MSG_ID_REPLY_UPL_VERSION, "REPLY_UPL_VERSION", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_SEND_AT_CMD, "SEND_AT_CMD", CommandKind::REQUEST, ValueClass::AtCommand, ValueClass::AtCmdExecResult},
    {MSG_ID_AT_CMD_EXEC_RESULT, "AT_CMD_EXEC_RESULT", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_LOG_START, "LOG_START", CommandKind::COMMAND, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_LOG_STOP, "LOG_STOP", CommandKind::COMMAND, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_SET_LOG_LEVEL, "SET_LOG_LEVEL", CommandKind::REQUEST, ValueClass::LogLevel, ValueClass::NONE},
    {MSG_ID_GET_LOG_LEVEL, "GET_LOG_LEVEL", CommandKind::QUERY, ValueClass::NONE, ValueClass::LogLevel},
    {MSG_ID_REPLY_LOG_LEVEL, "REPLY_LOG_LEVEL", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_COMMON_REPLY, "COMMON_REPLY", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_ENABLE_EVENT, "ENABLE_EVENT", CommandKind::REQUEST, ValueClass::EvtEnabledState, ValueClass::NONE},
    {MSG_ID_EVT_ACCESS_STATE, "EVT_ACCESS_STATE", CommandKind::EVENT, ValueClass::AccessReportingState,
     ValueClass::NONE},
    {MSG_ID_EVT_SYNC_STATE, "EVT_SYNC_STATE", CommandKind::EVENT, ValueClass::SyncReportingState, ValueClass::NONE},
    {MSG_ID_EVT_PS_DATA_BEARER_STATE, "EVT_PS_DATA_BEARER_STATE", CommandKind::EVENT, ValueClass::PsDataBearerState,
     ValueClass::NONE},
    {MSG_ID_EVT_MAX_POWER_STATE, "EVT_MAX_POWER_STATE", CommandKind::EVENT, ValueClass::MaxPowerReportingState,
     ValueClass::NONE},
    {MSG_ID_EVT_RADIO_PARAMS, "EVT_RADIO_PARAMS", CommandKind::EVENT, ValueClass::RadioParams, ValueClass::NONE},
    {MSG_ID_EVT_LOG_DATA, "EVT_LOG_DATA", CommandKind::EVENT, ValueClass::NONE, ValueClass::NONE},
    {MSG_ID_EVT_CONN_CHANGED, "EVT_CONN_CHANGED", CommandKind::NAME_ONLY, ValueClass::NONE, ValueClass::NONE},
};
static_assert(kCommands[MSG_ID_EVT_CONN_CHANGED].id == MSG_ID_EVT_CONN_CHANGED);

/// The entry of `id`, or null outside 1..79.
inline const CommandInfo* commandInfo(int id) {
    return id > MSG_ID_INVALID && id < MSG_ID_MAX ? &kCommands[id] : nullptr;
}

/// A new value of the class in its initial state. Null for NONE and for EvtEnabledState, whose component
/// belongs to the transmission daemon's registry and which that daemon makes itself.
std::unique_ptr<MsgData> createValue(ValueClass valueClass);

/// The request value of `id` parsed from its data text (split in place), by the rules of the command
/// messages: a switch takes exactly "YES" or "NO", a number any text, a string any text, a structured value
/// what its class accepts, a log level any text (an unknown name as level 6). Null when rejected or when the
/// command takes no data.
std::unique_ptr<MsgData> parseRequestValue(int id, char* text);

/// The command texts of one daemon ("KOV_" plus name), sorted for a prefix search.
class CommandCatalogue {
public:
    explicit CommandCatalogue(std::string_view prefix);

    /// The identifier whose text `text` begins with, or 0. Case-sensitive; where one text begins another the
    /// search returns whichever it meets first.
    int msgString2Id(std::string_view text) const;
    /// The text of 1..79, "Unknown" for any other value.
    std::string_view msgId2String(int id) const;

private:
    static constexpr unsigned MAX_TEXT = 48;
    struct MsgNode {
        int id;
        unsigned strLen;
        char str[MAX_TEXT];
    };
    MsgNode mNodes[MSG_ID_MAX] = {};   // by identifier
    int mSorted[MSG_ID_MAX - 1] = {};  // identifiers in text order
};

}  // namespace runtime
