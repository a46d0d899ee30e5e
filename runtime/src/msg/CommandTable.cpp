#include "runtime/CommandTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace runtime {

std::unique_ptr<MsgData> createValue(ValueClass valueClass) {
    switch (valueClass) {
        case ValueClass::AccessPassword:
            return std::make_unique<MsgDataAccessPassword>();
        case ValueClass::AccessReportingState:
            return std::make_unique<MsgDataAccessReportingState>();
        case ValueClass::AccessState:
            return std::make_unique<MsgDataAccessState>();
        case ValueClass::AllPsDataBearerStates:
            return std::make_unique<MsgDataAllPsDataBearerStates>();
        case ValueClass::AocnBand:
            return std::make_unique<MsgDataAocnBand>();
        case ValueClass::AocnDevAddr:
            return std::make_unique<MsgDataAocnDevAddr>();
        case ValueClass::AocnDevInfo:
            return std::make_unique<MsgDataAocnDevInfo>();
        case ValueClass::AocnType:
            return std::make_unique<MsgDataAocnType>();
        case ValueClass::AtCmdExecResult:
            return std::make_unique<MsgDataAtCmdExecResult>();
        case ValueClass::AtCommand:
            return std::make_unique<MsgDataAtCommand>();
        case ValueClass::CFunEnabledState:
            return std::make_unique<MsgDataCFunEnabledState>();
        case ValueClass::DevId:
            return std::make_unique<MsgDataDevId>();
        case ValueClass::ElogEnabledState:
            return std::make_unique<MsgDataElogEnabledState>();
        case ValueClass::ElogFtpServerEnabledState:
            return std::make_unique<MsgDataElogFtpServerEnabledState>();
        case ValueClass::FreqHoppingCtrlEnabledState:
            return std::make_unique<MsgDataFreqHoppingCtrlEnabledState>();
        case ValueClass::FxtCommand:
            return std::make_unique<MsgDataFxtCommand>();
        case ValueClass::HeartBeat:
            return std::make_unique<MsgDataHeartBeat>();
        case ValueClass::LogLevel:
            return std::make_unique<MsgDataLogLevel>();
        case ValueClass::MaxPowerReportingState:
            return std::make_unique<MsgDataMaxPowerReportingState>();
        case ValueClass::MaxPowerState:
            return std::make_unique<MsgDataMaxPowerState>();
        case ValueClass::Netcfg:
            return std::make_unique<MsgDataNetcfg>();
        case ValueClass::Ping:
            return std::make_unique<MsgDataPing>();
        case ValueClass::PowerCtrl:
            return std::make_unique<MsgDataPowerCtrl>();
        case ValueClass::PsDataBearerConfig:
            return std::make_unique<MsgDataPsDataBearerConfig>();
        case ValueClass::PsDataBearerState:
            return std::make_unique<MsgDataPsDataBearerState>();
        case ValueClass::RadioParams:
            return std::make_unique<MsgDataRadioParams>();
        case ValueClass::RadioParamsConfig:
            return std::make_unique<MsgDataRadioParamsConfig>();
        case ValueClass::ReportingAccessStateEnabledState:
            return std::make_unique<MsgDataReportingAccessStateEnabledState>();
        case ValueClass::ReportingMaxPowerStateEnabledState:
            return std::make_unique<MsgDataReportingMaxPowerStateEnabledState>();
        case ValueClass::ReportingPsDataBearerStateEnabledState:
            return std::make_unique<MsgDataReportingPsDataBearerStateEnabledState>();
        case ValueClass::ReportingRadioParamsEnabledState:
            return std::make_unique<MsgDataReportingRadioParamsEnabledState>();
        case ValueClass::ReportingSyncStateEnabledState:
            return std::make_unique<MsgDataReportingSyncStateEnabledState>();
        case ValueClass::StartOTA:
            return std::make_unique<MsgDataStartOTA>();
        case ValueClass::SyncReportingState:
            return std::make_unique<MsgDataSyncReportingState>();
        case ValueClass::SyncState:
            return std::make_unique<MsgDataSyncState>();
        case ValueClass::TddConfig:
            return std::make_unique<MsgDataTddConfig>();
        case ValueClass::UartBaudRate:
            return std::make_unique<MsgDataUartBaudRate>();
        case ValueClass::VersionStr:
            return std::make_unique<MsgDataVersionStr>();
        case ValueClass::EvtEnabledState:
        case ValueClass::NONE:
            break;
    }
    return nullptr;
}

std::unique_ptr<MsgData> parseRequestValue(int id, char* text) {
    const CommandInfo* info = commandInfo(id);
    if (info == nullptr || info->kind != CommandKind::REQUEST || text == nullptr) {
        return nullptr;
    }
    std::unique_ptr<MsgData> value = createValue(info->value);
    if (!value) {
        return nullptr;
    }
    if (info->value == ValueClass::LogLevel) {
        // Any text is a level request; a name the table does not know asks for level 6.
        auto* level = static_cast<MsgDataLogLevel*>(value.get());
        if (!level->setLevel(text)) {
            level->setLevel(LOG_LEVEL_MAX);
        }
        return value;
    }
    // A switch takes exactly its word, a number or a string any text, a structured value what its class reads.
    return value->parse(text) ? std::move(value) : nullptr;
}

CommandCatalogue::CommandCatalogue(std::string_view prefix) {
    for (int id = 1; id < MSG_ID_MAX; ++id) {
        MsgNode& node = mNodes[id];
        node.id = id;
        const std::string_view name = kCommands[id].name;
        const size_t length = std::min<size_t>(prefix.size() + name.size(), MAX_TEXT - 1);
        const size_t fromPrefix = std::min(prefix.size(), length);
        memcpy(node.str, prefix.data(), fromPrefix);
        memcpy(node.str + fromPrefix, name.data(), length - fromPrefix);
        node.strLen = static_cast<unsigned>(length);
        mSorted[id - 1] = id;
    }
    std::sort(std::begin(mSorted), std::end(mSorted), [this](int a, int b) {
        return std::string_view(mNodes[a].str, mNodes[a].strLen) < std::string_view(mNodes[b].str, mNodes[b].strLen);
    });
}

int CommandCatalogue::msgString2Id(std::string_view text) const {
    int low = 0;
    int high = MSG_ID_MAX - 2;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const MsgNode& node = mNodes[mSorted[mid]];
        const std::string_view head = text.substr(0, node.strLen);
        const std::string_view entry(node.str, node.strLen);
        if (head == entry) {
            return node.id;
        }
        if (head > entry) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return MSG_ID_INVALID;
}

std::string_view CommandCatalogue::msgId2String(int id) const {
    if (id <= MSG_ID_INVALID || id >= MSG_ID_MAX) {
        return "Unknown";
    }
    return {mNodes[id].str, mNodes[id].strLen};
}

}  // namespace runtime
