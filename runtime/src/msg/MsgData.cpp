#include "runtime/MsgData.h"

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace runtime {

namespace {

const char* yesNo(bool value) {
    return value ? "YES" : "NO";
}

void copyText(char* out, size_t size, const char* text) {
    size_t n = 0;
    while (text != nullptr && n + 1 < size && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

/// A radio configuration field: a number, or "--" for unset.
int configField(const char* field) {
    return strcmp(field, "--") == 0 ? INVALID_LONG_VALUE : MsgData::parseNumber(field);
}

/// Splits `text` into exactly `expected` fields (or, with `alternative`, that many instead).
int splitExactly(char* text, MsgData::Field* fields, int expected, int alternative = -1) {
    const int count = MsgData::splitString(text, ",", fields, MsgData::MAX_VALUE_SIZE);
    return count == expected || (alternative > 0 && count == alternative) ? count : -1;
}

// The record's own order of the radio measurements, rssi before pathloss.
using RadioFields = std::array<int radio_params_t::*, 19>;
constexpr RadioFields kRadioRecordOrder = {
    &radio_params_t::ant_idx,
    &radio_params_t::earfcn,
    &radio_params_t::cell_id,
    &radio_params_t::rssi,
    &radio_params_t::pathloss,
    &radio_params_t::rsrp,
    &radio_params_t::rsrq,
    &radio_params_t::snr,
    &radio_params_t::distance,
    &radio_params_t::tx_power,
    &radio_params_t::dl_throughput_total_tbs,
    &radio_params_t::ul_throughput_total_tbs,
    &radio_params_t::dlsch_tb_error_per,
    &radio_params_t::mcs,
    &radio_params_t::rb_num,
    &radio_params_t::wide_cqi,
    &radio_params_t::max_snr,
    &radio_params_t::min_snr,
    &radio_params_t::dlsch_tb_error_per_total,
};

// The command text differs from the record only there: pathloss fourth, rssi fifth.
constexpr RadioFields kRadioCommandOrder = [] {
    RadioFields order = kRadioRecordOrder;
    std::swap(order[3], order[4]);
    return order;
}();

constexpr const RadioFields& radioFields(RadioTextOrder order) {
    return order == RadioTextOrder::Record ? kRadioRecordOrder : kRadioCommandOrder;
}

constexpr const char* kLevelNames[] = {"OFF", "ERR", "WAR", "INF", "DBG", "VER"};

}  // namespace

// ---- base

int MsgData::splitString(char* text, const char* separators, Field* fields, int maxFields) {
    if (text == nullptr) {
        return -1;
    }
    int count = 0;
    char* save = nullptr;
    for (char* token = strtok_r(text, separators, &save); token != nullptr;
         token = strtok_r(nullptr, separators, &save)) {
        if (count >= maxFields || count >= MAX_VALUE_SIZE) {
            return -1;
        }
        copyText(fields[count], MAX_VALUE_LEN, token);
        ++count;
    }
    return count == 0 ? -1 : count;
}

char* MsgData::removeQuotes(char* field) {
    char* open = strchr(field, '"');
    if (open == nullptr) {
        return field;
    }
    char* start = open + 1;
    if (char* close = strchr(start, '"'); close != nullptr) {
        *close = '\0';
    }
    return start;
}

int MsgData::parseNumber(const char* field) {
    const long long value = strtoll(field, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

bool MsgData::parseWord(const char* field, bool* value) {
    if (strcmp(field, "YES") == 0) {
        *value = true;
        return true;
    }
    if (strcmp(field, "NO") == 0) {
        *value = false;
        return true;
    }
    return false;
}

void MsgData::setString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(mString, MAX_VALUE_LEN - 1, format, args);
    va_end(args);
}

void MsgData::appendString(const char* format, ...) {
    const size_t used = strlen(mString);
    if (used + 1 >= MAX_VALUE_LEN - 1) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(mString + used, MAX_VALUE_LEN - 1 - used, format, args);
    va_end(args);
}

// ---- numbers

MsgDataInt::MsgDataInt(int value) : mValue(value) {
    updateString();
}

bool MsgDataInt::setValue(const char* text) {
    if (text == nullptr) {
        return false;
    }
    setInt(parseNumber(text));
    return true;
}

void MsgDataInt::setInt(int value) {
    if (value != mValue) {
        mValue = value;
        updateString();
    }
}

void MsgDataInt::updateString() {
    setString("%d", mValue);
}

MsgDataLong::MsgDataLong(int32_t value) : mValue(value) {
    updateString();
}

bool MsgDataLong::setValue(const char* text) {
    if (text == nullptr) {
        return false;
    }
    setLong(parseNumber(text));
    return true;
}

void MsgDataLong::setLong(int32_t value) {
    if (value != mValue) {
        mValue = value;
        updateString();
    }
}

void MsgDataLong::updateString() {
    setString("%ld", static_cast<long>(mValue));
}

// ---- booleans

MsgDataBool::MsgDataBool(bool value) : mValue(value) {
    updateString();
}

bool MsgDataBool::setValue(const char* text) {
    bool value = false;
    if (text == nullptr || !parseWord(text, &value)) {
        return false;
    }
    setBool(value);
    return true;
}

void MsgDataBool::setBool(bool value) {
    if (value != mValue) {
        mValue = value;
        updateString();
    }
}

void MsgDataBool::updateString() {
    setString("%s", yesNo(mValue));
}

MsgDataCFunEnabledState::MsgDataCFunEnabledState(bool value) : MsgDataBool(value) {
    updateString();
}

bool MsgDataCFunEnabledState::setValue(const char* text) {
    if (text == nullptr || (strcmp(text, "=1") != 0 && strcmp(text, "=0") != 0)) {
        return false;
    }
    setBool(text[1] == '1');
    return true;
}

void MsgDataCFunEnabledState::updateString() {
    setString("%s", mValue ? "=1" : "=0");
}

MsgDataBoolBool::MsgDataBoolBool(bool value1, bool value2) : mValue1(value1), mValue2(value2) {
    updateString();
}

bool MsgDataBoolBool::setValue(char* text) {
    Field fields[MAX_VALUE_SIZE];
    bool first = false;
    bool second = false;
    if (splitExactly(text, fields, 2) < 0 || !parseWord(fields[0], &first) || !parseWord(fields[1], &second)) {
        return false;
    }
    setBool(first, second);
    return true;
}

void MsgDataBoolBool::setBool(bool value1, bool value2) {
    if (value1 != mValue1 || value2 != mValue2) {
        mValue1 = value1;
        mValue2 = value2;
        updateString();
    }
}

void MsgDataBoolBool::updateString() {
    setString("%s,%s", yesNo(mValue1), yesNo(mValue2));
}

// ---- text

MsgDataString::MsgDataString(const char* value) : mValue() {
    copyText(mValue, sizeof(mValue), value);
    updateString();
}

bool MsgDataString::setValue(const char* text) {
    if (text == nullptr) {
        return false;
    }
    char value[MAX_VALUE_LEN];
    copyText(value, sizeof(value), text);
    if (strcmp(value, mValue) != 0) {
        memcpy(mValue, value, sizeof(value));
        updateString();
    }
    return true;
}

void MsgDataString::updateString() {
    setString("%s", mValue);
}

// ---- network configuration

MsgDataNetcfg::MsgDataNetcfg(int type, const char* masterIp, const char* slaveIp) {
    mNcType = type;
    copyText(mMasterIp, sizeof(mMasterIp), masterIp != nullptr ? masterIp : "");
    copyText(mSlaveIp, sizeof(mSlaveIp), slaveIp != nullptr ? slaveIp : "");
    updateString();
}

bool MsgDataNetcfg::setValue(char* text) {
    Field fields[MAX_VALUE_SIZE];
    if (splitExactly(text, fields, 3) < 0) {
        return false;
    }
    setConfig(parseNumber(fields[0]), removeQuotes(fields[1]), removeQuotes(fields[2]));
    return true;
}

void MsgDataNetcfg::setConfig(int type, const char* masterIp, const char* slaveIp) {
    char master[16];
    char slave[16];
    copyText(master, sizeof(master), masterIp != nullptr ? masterIp : "");
    copyText(slave, sizeof(slave), slaveIp != nullptr ? slaveIp : "");
    if (type == mNcType && strcmp(master, mMasterIp) == 0 && strcmp(slave, mSlaveIp) == 0) {
        return;
    }
    mNcType = type;
    memcpy(mMasterIp, master, sizeof(master));
    memcpy(mSlaveIp, slave, sizeof(slave));
    updateString();
}

void MsgDataNetcfg::updateString() {
    setString("%d,\"%s\",\"%s\"", mNcType, mMasterIp, mSlaveIp);
}

// ---- device addresses

MsgDataAocnDevAddr::MsgDataAocnDevAddr() {
    updateString();
}

MsgDataAocnDevAddr::MsgDataAocnDevAddr(const dev_addrs_t* addrs) {
    if (addrs != nullptr) {
        mDevAddr = *addrs;
    }
    updateString();
}

bool MsgDataAocnDevAddr::setDevAddr(char* text) {
    Field fields[MAX_VALUE_SIZE];
    const int count = splitExactly(text, fields, 7, 10);
    if (count < 0) {
        return false;
    }
    dev_addrs_t addrs{};
    addrs.type = parseNumber(fields[0]);
    addrs.tports_num = (count - 1) / 3;
    for (int i = 0; i < addrs.tports_num; ++i) {
        dev_addr_t& entry = addrs.tports[i];
        entry.data_priority = parseNumber(fields[1 + 3 * i]);
        copyText(entry.ip_addr, sizeof(entry.ip_addr), removeQuotes(fields[2 + 3 * i]));
        copyText(entry.paired_ip_addr, sizeof(entry.paired_ip_addr), removeQuotes(fields[3 + 3 * i]));
    }
    setDevAddr(&addrs);
    return true;
}

void MsgDataAocnDevAddr::setDevAddr(const dev_addrs_t* addrs) {
    if (addrs == nullptr || memcmp(addrs, &mDevAddr, sizeof(mDevAddr)) == 0) {
        return;
    }
    mDevAddr = *addrs;
    updateString();
}

void MsgDataAocnDevAddr::updateString() {
    mString[0] = '\0';
    appendString("%d", mDevAddr.type);
    const int entries = mDevAddr.tports_num < 3 ? mDevAddr.tports_num : 3;
    for (int i = 0; i < entries; ++i) {
        const dev_addr_t& entry = mDevAddr.tports[i];
        appendString(",%d,\"%s\",\"%s\"", entry.data_priority, entry.ip_addr, entry.paired_ip_addr);
    }
}

// ---- device information

MsgDataAocnDevInfo::MsgDataAocnDevInfo() {
    updateString();
}

MsgDataAocnDevInfo::MsgDataAocnDevInfo(const aocn_dev_info_t* info) {
    if (info != nullptr) {
        mDevInfo = *info;
    }
    updateString();
}

bool MsgDataAocnDevInfo::setDevInfo(char* text) {
    Field fields[MAX_VALUE_SIZE];
    if (splitExactly(text, fields, 3) < 0) {
        return false;
    }
    aocn_dev_info_t info{};
    copyText(info.id, sizeof(info.id), fields[0]);
    info.type = parseNumber(fields[1]);
    info.band_bitmap = parseNumber(fields[2]);
    setDevInfo(&info);
    return true;
}

void MsgDataAocnDevInfo::setDevInfo(const aocn_dev_info_t* info) {
    if (info == nullptr || memcmp(info, &mDevInfo, sizeof(mDevInfo)) == 0) {
        return;
    }
    mDevInfo = *info;
    updateString();
}

void MsgDataAocnDevInfo::updateString() {
    setString("%s,%d,%d", mDevInfo.id, mDevInfo.type, mDevInfo.band_bitmap);
}

// ---- data bearers

MsgDataPsDataBearerConfig::MsgDataPsDataBearerConfig(int dataPrio, const char* devName) : mDataPrio(dataPrio) {
    copyText(mDevName, sizeof(mDevName), devName != nullptr ? devName : "");
    updateString();
}

bool MsgDataPsDataBearerConfig::setValue(char* text) {
    Field fields[MAX_VALUE_SIZE];
    if (splitExactly(text, fields, 2) < 0) {
        return false;
    }
    setValue(parseNumber(fields[0]), fields[1]);
    return true;
}

void MsgDataPsDataBearerConfig::setValue(int dataPrio, const char* devName) {
    char name[65];
    copyText(name, sizeof(name), devName != nullptr ? devName : "");
    if (dataPrio == mDataPrio && strcmp(name, mDevName) == 0) {
        return;
    }
    mDataPrio = dataPrio;
    memcpy(mDevName, name, sizeof(name));
    updateString();
}

void MsgDataPsDataBearerConfig::updateString() {
    setString("%d,%s", mDataPrio, mDevName);
}

MsgDataPsDataBearerState::MsgDataPsDataBearerState() {
    updateString();
}

MsgDataPsDataBearerState::MsgDataPsDataBearerState(const ps_data_bearer_state_t* state) {
    if (state != nullptr) {
        mState = *state;
    }
    updateString();
}

bool MsgDataPsDataBearerState::setState(char* text) {
    Field fields[MAX_VALUE_SIZE];
    ps_data_bearer_state_t state{};
    if (splitExactly(text, fields, 2) < 0 || !parseWord(fields[1], &state.state)) {
        return false;
    }
    state.data_priority = parseNumber(fields[0]);
    setState(&state);
    return true;
}

void MsgDataPsDataBearerState::setState(const ps_data_bearer_state_t* state) {
    if (state == nullptr || (state->data_priority == mState.data_priority && state->state == mState.state)) {
        return;
    }
    mState = *state;
    updateString();
}

void MsgDataPsDataBearerState::updateString() {
    setString("%d,%s", mState.data_priority, yesNo(mState.state));
}

MsgDataAllPsDataBearerStates::MsgDataAllPsDataBearerStates() {
    updateString();
}

MsgDataAllPsDataBearerStates::MsgDataAllPsDataBearerStates(bool enabled, const ps_data_bearer_states_t* states)
    : mEnabled(enabled) {
    if (states != nullptr) {
        mStates = *states;
    }
    updateString();
}

bool MsgDataAllPsDataBearerStates::setValue(char* text) {
    Field fields[MAX_VALUE_SIZE];
    bool enabled = false;
    ps_data_bearer_states_t states{};
    if (splitExactly(text, fields, 7) < 0 || !parseWord(fields[0], &enabled)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        states.tports[i].data_priority = parseNumber(fields[1 + 2 * i]);
        if (!parseWord(fields[2 + 2 * i], &states.tports[i].state)) {
            return false;
        }
    }
    setValue(enabled, &states);
    return true;
}

void MsgDataAllPsDataBearerStates::setValue(bool enabled, const ps_data_bearer_states_t* states) {
    ps_data_bearer_states_t next{};
    if (states != nullptr) {
        for (int i = 0; i < 3; ++i) {
            next.tports[i].data_priority = states->tports[i].data_priority;
            next.tports[i].state = states->tports[i].state;
        }
    }
    bool same = enabled == mEnabled;
    for (int i = 0; same && i < 3; ++i) {
        same = next.tports[i].data_priority == mStates.tports[i].data_priority &&
               next.tports[i].state == mStates.tports[i].state;
    }
    if (same) {
        return;
    }
    mEnabled = enabled;
    mStates = next;
    updateString();
}

void MsgDataAllPsDataBearerStates::updateString() {
    mString[0] = '\0';
    appendString("%s", yesNo(mEnabled));
    for (const ps_data_bearer_state_t& entry : mStates.tports) {
        appendString(",%d,%s", entry.data_priority, yesNo(entry.state));
    }
}

// ---- radio configuration

MsgDataRadioParamsConfig::MsgDataRadioParamsConfig()
    : mConfig{INVALID_LONG_VALUE, INVALID_LONG_VALUE, INVALID_LONG_VALUE, INVALID_LONG_VALUE, INVALID_LONG_VALUE} {
    updateString();
}

MsgDataRadioParamsConfig::MsgDataRadioParamsConfig(const radio_params_config_t* config) : MsgDataRadioParamsConfig() {
    if (config != nullptr) {
        mConfig = *config;
    }
    updateString();
}

bool MsgDataRadioParamsConfig::setConfig(char* text) {
    Field fields[MAX_VALUE_SIZE];
    if (splitExactly(text, fields, 5) < 0) {
        return false;
    }
    // "--" stays unset: the field is then left out of the modem command, not programmed as 0.
    mConfig = {configField(fields[0]), configField(fields[1]), configField(fields[2]), configField(fields[3]),
               configField(fields[4])};
    updateString();
    return true;
}

void MsgDataRadioParamsConfig::setConfig(const radio_params_config_t* config) {
    if (config == nullptr || memcmp(config, &mConfig, sizeof(mConfig)) == 0) {
        return;
    }
    mConfig = *config;
    updateString();
}

void MsgDataRadioParamsConfig::updateString() {
    const int fields[] = {mConfig.freq, mConfig.bandwidth, mConfig.power, mConfig.dl_rate, mConfig.ul_rate};
    mString[0] = '\0';
    for (int i = 0; i < 5; ++i) {
        const char* comma = i == 0 ? "" : ",";
        if (fields[i] == INVALID_LONG_VALUE) {
            appendString("%s--", comma);
        } else {
            appendString("%s%d", comma, fields[i]);
        }
    }
}

// ---- radio measurements

MsgDataRadioParams::MsgDataRadioParams(RadioTextOrder order) : mOrder(order) {
    updateString();
}

MsgDataRadioParams::MsgDataRadioParams(const radio_params_t* params, RadioTextOrder order) : mOrder(order) {
    if (params != nullptr) {
        mParams = *params;
    }
    updateString();
}

bool MsgDataRadioParams::setParams(char* text) {
    Field fields[MAX_VALUE_SIZE];
    const int count = splitExactly(text, fields, 19, 16);
    if (count < 0) {
        return false;
    }
    radio_params_t params{};
    const RadioFields& order = radioFields(mOrder);
    for (size_t i = 0; i < order.size(); ++i) {
        params.*order[i] = i < static_cast<size_t>(count) ? parseNumber(fields[i]) : INVALID_LONG_VALUE;
    }
    setParams(&params);
    return true;
}

void MsgDataRadioParams::setParams(const radio_params_t* params) {
    if (params == nullptr || memcmp(params, &mParams, sizeof(mParams)) == 0) {
        return;
    }
    mParams = *params;
    updateString();
}

void MsgDataRadioParams::updateString() {
    mString[0] = '\0';
    const RadioFields& order = radioFields(mOrder);
    for (size_t i = 0; i < order.size(); ++i) {
        appendString(i == 0 ? "%d" : ",%d", mParams.*order[i]);
    }
}

// ---- log level

MsgDataLogLevel::MsgDataLogLevel(LogLevel level) : mLevel(level) {
    updateString();
}

bool MsgDataLogLevel::setLevel(const char* text) {
    if (text == nullptr) {
        return false;
    }
    for (int level = LOG_LEVEL_OFF; level < LOG_LEVEL_MAX; ++level) {
        if (strcmp(text, kLevelNames[level]) == 0) {
            setLevel(static_cast<LogLevel>(level));
            return true;
        }
    }
    return false;
}

void MsgDataLogLevel::setLevel(LogLevel level) {
    if (level != mLevel) {
        mLevel = level;
        updateString();
    }
}

void MsgDataLogLevel::updateString() {
    setString("%s", mLevel >= LOG_LEVEL_OFF && mLevel < LOG_LEVEL_MAX ? kLevelNames[mLevel] : "Unknown");
}

}  // namespace runtime
