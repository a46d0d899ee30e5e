#pragma once
// The MsgData family: the typed values of the daemon commands, each with its text form. A message parser builds
// one from the text after a command's name (parse()), the AT bridge fills reply values through the typed setters
// (which leave an unchanged value and its text alone) and builds event values, and senders put toString() after
// the command's name. A value is used by one thread at a time; parsers split the caller's text in place.
//
// Texts: booleans "YES"/"NO", the modem function switch "=1"/"=0", integers in decimal, fields separated by ",",
// an unset radio configuration field "--". A text holds at most 254 characters.

#include <cstdint>

#include "runtime/HwAt.h"
#include "runtime/LogLevel.h"

namespace runtime {

class MsgData {
public:
    static constexpr unsigned MAX_VALUE_LEN = 256;
    /// The most fields a value text may have.
    static constexpr int MAX_VALUE_SIZE = 32;
    using Field = char[MAX_VALUE_LEN];

    virtual ~MsgData() = default;
    const char* toString() const { return mString; }

    /// Parses the value text (split in place). True when accepted, also when equal to the stored value; a rejected
    /// text leaves value and text as they were.
    virtual bool parse(char* text) = 0;
    /// Rewrites the text from the stored value.
    virtual void updateString() = 0;

    /// Cuts `text` at commas into at most MAX_VALUE_SIZE fields (empty fields vanish). The field count, or -1 for
    /// none or too many.
    static int splitString(char* text, const char* separators, Field* fields, int maxFields);
    /// The part of a field after its first double quote, ended at the next one; a field without quote whole.
    static char* removeQuotes(char* field);
    /// A decimal number field: blanks and a sign allowed, stops at the first non-digit, saturates at 32 bits.
    static int parseNumber(const char* field);
    /// A word field: "YES" true, "NO" false, anything else rejected.
    static bool parseWord(const char* field, bool* value);

protected:
    MsgData() = default;
    void setString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void appendString(const char* format, ...) __attribute__((format(printf, 2, 3)));

    char mString[MAX_VALUE_LEN] = {};
};

class MsgDataInt : public MsgData {
public:
    explicit MsgDataInt(int value = 0);
    bool setValue(const char* text);
    void setInt(int value);
    int getValue() const { return mValue; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

protected:
    int mValue;
};

struct MsgDataHeartBeat final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataAocnBand final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataAocnType final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataUartBaudRate final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataTddConfig final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataPowerCtrl final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};
struct MsgDataStartOTA final : MsgDataInt {
    using MsgDataInt::MsgDataInt;
};

class MsgDataLong : public MsgData {
public:
    explicit MsgDataLong(int32_t value = 0);
    bool setValue(const char* text);
    void setLong(int32_t value);
    int32_t getValue() const { return mValue; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

protected:
    int32_t mValue;
};

struct MsgDataPing final : MsgDataLong {
    using MsgDataLong::MsgDataLong;
};

class MsgDataBool : public MsgData {
public:
    explicit MsgDataBool(bool value = false);
    virtual bool setValue(const char* text);
    void setBool(bool value);
    bool getValue() const { return mValue; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

protected:
    bool mValue;
};

struct MsgDataReportingAccessStateEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataReportingSyncStateEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataReportingPsDataBearerStateEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataReportingMaxPowerStateEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataReportingRadioParamsEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataFreqHoppingCtrlEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataElogEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataElogFtpServerEnabledState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
/// Event values: the current state.
struct MsgDataAccessReportingState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataSyncReportingState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};
struct MsgDataMaxPowerReportingState final : MsgDataBool {
    using MsgDataBool::MsgDataBool;
};

/// The modem function switch: text "=1" or "=0".
class MsgDataCFunEnabledState final : public MsgDataBool {
public:
    explicit MsgDataCFunEnabledState(bool value = false);
    bool setValue(const char* text) override;
    void updateString() override;
};

/// Query replies of the state queries: (reporting switched on, current state).
class MsgDataBoolBool : public MsgData {
public:
    MsgDataBoolBool(bool value1 = false, bool value2 = false);
    bool setValue(char* text);
    void setBool(bool value1, bool value2);
    bool getValue1() const { return mValue1; }
    bool getValue2() const { return mValue2; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

protected:
    bool mValue1;
    bool mValue2;
};

struct MsgDataAccessState final : MsgDataBoolBool {
    using MsgDataBoolBool::MsgDataBoolBool;
};
struct MsgDataSyncState final : MsgDataBoolBool {
    using MsgDataBoolBool::MsgDataBoolBool;
};
struct MsgDataMaxPowerState final : MsgDataBoolBool {
    using MsgDataBoolBool::MsgDataBoolBool;
};

class MsgDataString : public MsgData {
public:
    explicit MsgDataString(const char* value = "");
    /// The whole text becomes the value (at most 255 characters); null changes nothing.
    bool setValue(const char* text);
    const char* getValue() const { return mValue; }
    bool parse(char* text) override { return text != nullptr && setValue(text); }
    void updateString() override;

protected:
    char mValue[MAX_VALUE_LEN];
};

struct MsgDataAtCommand final : MsgDataString {
    using MsgDataString::MsgDataString;
};
struct MsgDataAtCmdExecResult final : MsgDataString {
    using MsgDataString::MsgDataString;
};
struct MsgDataVersionStr final : MsgDataString {
    using MsgDataString::MsgDataString;
};
struct MsgDataFxtCommand final : MsgDataString {
    using MsgDataString::MsgDataString;
};
struct MsgDataAccessPassword final : MsgDataString {
    using MsgDataString::MsgDataString;
};
struct MsgDataDevId final : MsgDataString {
    using MsgDataString::MsgDataString;
};

/// Network configuration: type, master and slave address; text `%d,"%s","%s"`.
class MsgDataNetcfg final : public MsgData {
public:
    MsgDataNetcfg(int type = 0, const char* masterIp = nullptr, const char* slaveIp = nullptr);
    bool setValue(char* text);
    void setConfig(int type, const char* masterIp, const char* slaveIp);
    int getNcType() const { return mNcType; }
    const char* getMasterIp() const { return mMasterIp; }
    const char* getSlaveIp() const { return mSlaveIp; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

private:
    int mNcType = 0;
    char mMasterIp[16] = {};
    char mSlaveIp[16] = {};
};

class MsgDataAocnDevAddr final : public MsgData {
public:
    MsgDataAocnDevAddr();
    explicit MsgDataAocnDevAddr(const dev_addrs_t* addrs);
    bool setDevAddr(char* text);
    void setDevAddr(const dev_addrs_t* addrs);
    const dev_addrs_t* getDevAddr() const { return &mDevAddr; }
    bool parse(char* text) override { return setDevAddr(text); }
    void updateString() override;

private:
    dev_addrs_t mDevAddr{};
};

class MsgDataAocnDevInfo final : public MsgData {
public:
    MsgDataAocnDevInfo();
    explicit MsgDataAocnDevInfo(const aocn_dev_info_t* info);
    bool setDevInfo(char* text);
    void setDevInfo(const aocn_dev_info_t* info);
    const aocn_dev_info_t* getDevInfo() const { return &mDevInfo; }
    bool parse(char* text) override { return setDevInfo(text); }
    void updateString() override;

private:
    aocn_dev_info_t mDevInfo{};
};

class MsgDataPsDataBearerConfig final : public MsgData {
public:
    MsgDataPsDataBearerConfig(int dataPrio = 0, const char* devName = "");
    bool setValue(char* text);
    void setValue(int dataPrio, const char* devName);
    int getDataPrio() const { return mDataPrio; }
    const char* getDevName() const { return mDevName; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

private:
    int mDataPrio = 0;
    char mDevName[65] = {};
};

/// One data-bearer event: "%d,%s" of the priority and "YES"/"NO".
class MsgDataPsDataBearerState final : public MsgData {
public:
    MsgDataPsDataBearerState();
    explicit MsgDataPsDataBearerState(const ps_data_bearer_state_t* state);
    bool setState(char* text);
    void setState(const ps_data_bearer_state_t* state);
    const ps_data_bearer_state_t* getState() const { return &mState; }
    bool parse(char* text) override { return setState(text); }
    void updateString() override;

private:
    ps_data_bearer_state_t mState{};
};

/// The data-bearer query reply: the reporting switch and the three bearer entries.
class MsgDataAllPsDataBearerStates final : public MsgData {
public:
    MsgDataAllPsDataBearerStates();
    MsgDataAllPsDataBearerStates(bool enabled, const ps_data_bearer_states_t* states);
    bool setValue(char* text);
    void setValue(bool enabled, const ps_data_bearer_states_t* states);
    bool getEnabledState() const { return mEnabled; }
    const ps_data_bearer_states_t* getAllTPortsStates() const { return &mStates; }
    bool parse(char* text) override { return setValue(text); }
    void updateString() override;

private:
    bool mEnabled = false;
    ps_data_bearer_states_t mStates{};
};

/// The radio configuration; an unset field (INVALID_LONG_VALUE) is written and read as "--".
class MsgDataRadioParamsConfig final : public MsgData {
public:
    MsgDataRadioParamsConfig();
    explicit MsgDataRadioParamsConfig(const radio_params_config_t* config);
    bool setConfig(char* text);
    void setConfig(const radio_params_config_t* config);
    const radio_params_config_t* getConfig() const { return &mConfig; }
    bool parse(char* text) override { return setConfig(text); }
    void updateString() override;

private:
    radio_params_config_t mConfig;
};

/// The order of the 19 fields of a radio measurement text. The command text (KOV_EVT_RADIO_PARAMS, both
/// directions) puts pathloss fourth and rssi fifth; zor's event reports keep the record's order, rssi first.
enum class RadioTextOrder { Command, Record };

/// Radio measurements, written and read in the order given at construction.
class MsgDataRadioParams final : public MsgData {
public:
    explicit MsgDataRadioParams(RadioTextOrder order = RadioTextOrder::Command);
    explicit MsgDataRadioParams(const radio_params_t* params, RadioTextOrder order = RadioTextOrder::Command);
    bool setParams(char* text);
    void setParams(const radio_params_t* params);
    const radio_params_t* getParams() const { return &mParams; }
    bool parse(char* text) override { return setParams(text); }
    void updateString() override;

private:
    radio_params_t mParams{};
    RadioTextOrder mOrder;
};

class MsgDataLogLevel final : public MsgData {
public:
    explicit MsgDataLogLevel(LogLevel level = LOG_LEVEL_MAX);
    /// "OFF", "ERR", "WAR", "INF", "DBG", "VER"; any other text is rejected.
    bool setLevel(const char* text);
    void setLevel(LogLevel level);
    int getLevel() const { return mLevel; }
    bool parse(char* text) override { return setLevel(text); }
    void updateString() override;

private:
    LogLevel mLevel;
};

}  // namespace runtime
