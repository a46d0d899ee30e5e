// Value texts in both directions, the command table and the catalogue's prefix search.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/CommandTable.h"
#include "runtime/MsgData.h"

namespace runtime::test {
namespace {

/// Parses `text` (a copy: parsers split in place) and gives the accepted flag.
bool parse(MsgData& value, const char* text) {
    char buffer[512];
    strncpy(buffer, text, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';
    return value.parse(buffer);
}

struct TextCase {
    const char* className;
    std::unique_ptr<MsgData> (*make)();
    const char* input;
    bool accepted;
    const char* text;  // afterwards
};

template <class T>
std::unique_ptr<MsgData> make() {
    return std::make_unique<T>();
}

TEST(MsgData, ParsesAndWritesTheirTexts) {
    const TextCase cases[] = {
        {"BoolBool", make<MsgDataBoolBool>, "YES,NO", true, "YES,NO"},
        {"BoolBool", make<MsgDataBoolBool>, "YES", false, "NO,NO"},
        {"BoolBool", make<MsgDataBoolBool>, "YES,NO,YES", false, "NO,NO"},
        {"BoolBool", make<MsgDataBoolBool>, "yes,NO", false, "NO,NO"},
        {"BoolBool", make<MsgDataBoolBool>, "YES,,NO", true, "YES,NO"},
        {"Int", make<MsgDataInt>, "12abc", true, "12"},
        {"Int", make<MsgDataInt>, "abc", true, "0"},
        {"Int", make<MsgDataInt>, "99999999999", true, "2147483647"},
        {"Int", make<MsgDataInt>, " -7", true, "-7"},
        {"Ping", make<MsgDataPing>, "5", true, "5"},
        {"Bool", make<MsgDataElogEnabledState>, "YES", true, "YES"},
        {"Bool", make<MsgDataElogEnabledState>, "yes", false, "NO"},
        {"CFun", make<MsgDataCFunEnabledState>, "=1", true, "=1"},
        {"CFun", make<MsgDataCFunEnabledState>, "YES", false, "=0"},
        {"Netcfg", make<MsgDataNetcfg>, "1,\"10.0.0.1\",\"10.0.0.2\"", true, "1,\"10.0.0.1\",\"10.0.0.2\""},
        {"Netcfg", make<MsgDataNetcfg>, "1,\"123456789012345678901\",x", true, "1,\"123456789012345\",\"x\""},
        {"Netcfg", make<MsgDataNetcfg>, "1,\"10.0.0.1\"", false, "0,\"\",\"\""},
        {"RadioParams", make<MsgDataRadioParams>, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", true,
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,-2147483648,-2147483648,-2147483648"},
        {"RadioParams", make<MsgDataRadioParams>, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", false,
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"RadioParamsConfig", make<MsgDataRadioParamsConfig>, "--,--,20,--,--", true, "--,--,20,--,--"},
        {"RadioParamsConfig", make<MsgDataRadioParamsConfig>, "2450,10000,20,4000,1000", true,
         "2450,10000,20,4000,1000"},
        {"RadioParamsConfig", make<MsgDataRadioParamsConfig>, "1,2,3,4", false, "--,--,--,--,--"},
        {"AocnDevAddr", make<MsgDataAocnDevAddr>, "1,2,\"a\",\"b\"", false, "0"},
        {"AocnDevAddr", make<MsgDataAocnDevAddr>, "1,2,\"a\",\"b\",3,\"c\",\"d\"", true,
         "1,2,\"a\",\"b\",3,\"c\",\"d\""},
        {"AocnDevInfo", make<MsgDataAocnDevInfo>, "dev,1,15", true, "dev,1,15"},
        {"PsDataBearerConfig", make<MsgDataPsDataBearerConfig>, "3,rmnet0", true, "3,rmnet0"},
        {"PsDataBearerState", make<MsgDataPsDataBearerState>, "2,YES", true, "2,YES"},
        {"AllPsDataBearerStates", make<MsgDataAllPsDataBearerStates>, "YES,1,NO,2,YES,3,NO", true,
         "YES,1,NO,2,YES,3,NO"},
        {"AllPsDataBearerStates", make<MsgDataAllPsDataBearerStates>, "YES,1,NO,2,YES,3", false, "NO,0,NO,0,NO,0,NO"},
        {"AllPsDataBearerStates", make<MsgDataAllPsDataBearerStates>, "YES,1,NO,2,YES,3,NO,4", false,
         "NO,0,NO,0,NO,0,NO"},
        {"LogLevel", make<MsgDataLogLevel>, "DBG", true, "DBG"},
        {"LogLevel", make<MsgDataLogLevel>, "dbg", false, "Unknown"},
        {"String", make<MsgDataAtCommand>, "AT^DACS?", true, "AT^DACS?"},
    };
    for (const TextCase& c : cases) {
        std::unique_ptr<MsgData> value = c.make();
        EXPECT_EQ(parse(*value, c.input), c.accepted) << c.className << " " << c.input;
        EXPECT_STREQ(value->toString(), c.text) << c.className << " " << c.input;
    }
}

TEST(MsgData, UnsetRadioFieldsStayUnsetInsteadOfZero) {
    MsgDataRadioParamsConfig config;
    ASSERT_TRUE(parse(config, "--,--,20,--,--"));
    EXPECT_EQ(config.getConfig()->freq, INVALID_LONG_VALUE);
    EXPECT_EQ(config.getConfig()->bandwidth, INVALID_LONG_VALUE);
    EXPECT_EQ(config.getConfig()->power, 20);
    EXPECT_EQ(config.getConfig()->ul_rate, INVALID_LONG_VALUE);
}

TEST(MsgData, RadioTextPutsPathlossBeforeRssiAndTheRecordOrderRssiFirst) {
    radio_params_t params{};
    params.ant_idx = 1;
    params.rssi = -60;
    params.pathloss = 90;
    params.dlsch_tb_error_per_total = 7;
    const struct {
        RadioTextOrder order;
        const char* text;
    } cases[] = {
        {RadioTextOrder::Command, "1,0,0,90,-60,0,0,0,0,0,0,0,0,0,0,0,0,0,7"},
        {RadioTextOrder::Record, "1,0,0,-60,90,0,0,0,0,0,0,0,0,0,0,0,0,0,7"},
    };
    for (const auto& c : cases) {
        MsgDataRadioParams value(&params, c.order);
        EXPECT_STREQ(value.toString(), c.text);
        MsgDataRadioParams back(c.order);
        ASSERT_TRUE(parse(back, value.toString())) << c.text;
        EXPECT_EQ(back.getParams()->rssi, -60) << c.text;
        EXPECT_EQ(back.getParams()->pathloss, 90) << c.text;
        EXPECT_STREQ(back.toString(), c.text);
    }
}

TEST(MsgData, TooManyFieldsAreRejectedAndLongTextsCut) {
    std::string fields = "1";
    for (int i = 0; i < 32; ++i) {
        fields += ",1";
    }
    MsgDataAocnDevAddr addr;
    EXPECT_FALSE(parse(addr, fields.c_str()));
    MsgDataString text;
    ASSERT_TRUE(text.setValue(std::string(300, 'a').c_str()));
    EXPECT_EQ(strlen(text.getValue()), 255u);
    EXPECT_EQ(strlen(text.toString()), 254u);
}

TEST(MsgData, TypedSettersLeaveAnUnchangedValueAlone) {
    MsgDataAccessState state;
    state.setBool(true, false);
    EXPECT_STREQ(state.toString(), "YES,NO");
    const ps_data_bearer_states_t states{{{1, true}, {2, false}, {3, true}}};
    MsgDataAllPsDataBearerStates all;
    all.setValue(true, &states);
    EXPECT_STREQ(all.toString(), "YES,1,YES,2,NO,3,YES");
    MsgDataNetcfg netcfg;
    netcfg.setConfig(2, "192.168.0.1", nullptr);
    EXPECT_STREQ(netcfg.toString(), "2,\"192.168.0.1\",\"\"");
}

TEST(CommandTable, CountsAndValueClasses) {
    int counts[7] = {};
    for (int id = 1; id < MSG_ID_MAX; ++id) {
        ASSERT_EQ(kCommands[id].id, id);
        ++counts[static_cast<int>(kCommands[id].kind)];
    }
    EXPECT_EQ(counts[static_cast<int>(CommandKind::HEART_BEAT)], 1);
    EXPECT_EQ(counts[static_cast<int>(CommandKind::REQUEST)], 26);
    EXPECT_EQ(counts[static_cast<int>(CommandKind::QUERY)], 22);
    EXPECT_EQ(counts[static_cast<int>(CommandKind::COMMAND)], 2);
    EXPECT_EQ(counts[static_cast<int>(CommandKind::EVENT)], 6);
    EXPECT_EQ(counts[static_cast<int>(CommandKind::NAME_ONLY)], 22);
    EXPECT_EQ(commandInfo(0), nullptr);
    EXPECT_EQ(commandInfo(80), nullptr);
    EXPECT_EQ(kCommands[MSG_ID_SEND_AT_CMD].reply, ValueClass::AtCmdExecResult);
    // Every class but the subscription, which its daemon makes, can be created.
    for (const CommandInfo& info : kCommands) {
        for (ValueClass cls : {info.value, info.reply}) {
            if (cls != ValueClass::NONE && cls != ValueClass::EvtEnabledState) {
                EXPECT_NE(createValue(cls), nullptr) << info.name;
            }
        }
    }
}

struct RequestCase {
    int id;
    const char* data;
    bool accepted;
    const char* text;
};

TEST(CommandTable, RequestDataFollowsTheRulesOfItsKind) {
    const RequestCase cases[] = {
        {MSG_ID_ENABLE_ELOG, "YES", true, "YES"},
        {MSG_ID_ENABLE_ELOG, "yes", false, ""},
        {MSG_ID_ENABLE_CFUN, "=1", true, "=1"},
        {MSG_ID_ENABLE_CFUN, "1", false, ""},
        {MSG_ID_POWER_CTRL, "", true, "0"},
        {MSG_ID_PING, "42", true, "42"},
        {MSG_ID_SET_LOG_LEVEL, "FOO", true, "Unknown"},
        {MSG_ID_SET_LOG_LEVEL, "WAR", true, "WAR"},
        {MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD, "", true, ""},
        {MSG_ID_CONFIG_RADIO_PARAMS, "1,2", false, ""},
        {MSG_ID_GET_VERSION, "x", false, ""},
    };
    for (const RequestCase& c : cases) {
        char data[128];
        strcpy(data, c.data);
        std::unique_ptr<MsgData> value = parseRequestValue(c.id, data);
        EXPECT_EQ(value != nullptr, c.accepted) << c.id << " " << c.data;
        if (value) {
            EXPECT_STREQ(value->toString(), c.text) << c.id;
        }
    }
}

TEST(CommandCatalogue, FindsCommandsByPrefix) {
    const CommandCatalogue kov("KOV_");
    const struct {
        const char* text;
        int id;
    } cases[] = {
        {"KOV_HEARTBEAT", 1},
        {"KOV_PING,5", 2},
        {"KOV_PINGPONG", 2},
        {"KOV_LOG_START,1", 66},
        {"KOV_LOG_STOP", 67},
        {"KOV_ENABLE_ELOG,YES", 49},
        {"KOV_ENABLE_ELOG_FTP_SERVER,YES", 52},
        {"KOV_ENABLE_ELOGX", 49},
        {"KOV_REPLY_RADIO_PARAMS_FROM_NVRAM", 24},
        {"", 0},
        {"kov_ping", 0},
        {"ZOR_PING", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kov.msgString2Id(c.text), c.id) << c.text;
    }
    EXPECT_EQ(kov.msgId2String(2), "KOV_PING");
    EXPECT_EQ(kov.msgId2String(79), "KOV_EVT_CONN_CHANGED");
    for (int id : {0, 80, -1}) {
        EXPECT_EQ(kov.msgId2String(id), "Unknown");
    }
    const CommandCatalogue zor("ZOR_");
    EXPECT_EQ(zor.msgString2Id("ZOR_PING"), 2);
}

}  // namespace
}  // namespace runtime::test
