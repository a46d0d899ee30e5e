#include "wireless_devices/OFDMModem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/UniqueFd.h"
#include "runtime/Log.h"
#include "runtime/MsgId.h"
#include "setting/Settings.h"
#include "wireless_devices/ZorTypes.h"

namespace zor {

using namespace runtime;

OFDMModem::OFDMModem(EventSink sink) : mSink(std::move(sink)) {
    const Settings* settings = Settings::getInstance();
    if (settings == nullptr) {
        LOGW("get ATDevName failed!");
        return;
    }
    if (mBridge.open(settings->getATDevName()) != 0) {
        LOGW("open ATDevName failed!");
    }
}

OFDMModem::~OFDMModem() {
    mBridge.close();
}

int OFDMModem::send(int msgId, const MsgData* request, MsgData* reply) {
    return mBridge.sendCommand(msgId, request, reply);
}

int OFDMModem::cfunBracket(const std::function<int()>& change, CfunLog log) {
    const MsgDataCFunEnabledState off(false);
    int ret = send(MSG_ID_ENABLE_CFUN, &off, nullptr);
    if (ret != 0) {
        if (log == CfunLog::Plain) {
            LOGW("MSG_ID_ENABLE_CFUN failed!, the ret is %d\n", ret);
        } else {
            LOGW("MSG_ID_ENABLE_CFUN open failed! the ret is %d\n", ret);
        }
        return ret;
    }
    const int changed = change();
    // Whatever the change did, the radio goes back on: a unit left with its radio off is lost until restarted.
    const MsgDataCFunEnabledState on(true);
    ret = send(MSG_ID_ENABLE_CFUN, &on, nullptr);
    if (ret != 0) {
        if (log == CfunLog::Plain) {
            LOGW("MSG_ID_ENABLE_CFUN failed!, the ret is %d\n", ret);
        } else {
            LOGW("MSG_ID_ENABLE_CFUN close failed! the ret is %d\n", ret);
        }
    }
    return changed != 0 ? changed : ret;
}

int OFDMModem::readPassword(ModemPassword& out) {
    MsgDataAccessPassword reply;
    const int ret = send(MSG_ID_GET_AOCN_ACCESS_PASSWORD, nullptr, &reply);
    if (ret != 0) {
        LOGW("get_own_id failed, the ret is %d\n", ret);
        return ret;
    }
    memset(out, 0, sizeof(out));
    memcpy(out, reply.getValue(), strnlen(reply.getValue(), kModemPasswordLen));
    return 0;
}

int OFDMModem::programPassword(std::string_view password, CfunLog log) {
    if (!isSafePassword(password) || password.size() > kModemPasswordLen) {
        LOGW("refused an access password that the modem cannot take");
        return -2;
    }
    ModemPassword text = {};
    memcpy(text, password.data(), password.size());
    return cfunBracket(
        [&] {
            const MsgDataAccessPassword value(text);
            const int ret = send(MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD, &value, nullptr);
            if (ret != 0) {
                LOGW("MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD failed, the ret is %d\n", ret);
            }
            return ret;
        },
        log);
}

int OFDMModem::setDefaultConnect(int deviceType, std::string_view password) {
    if (!isSafePassword(password)) {
        return -2;
    }
    const std::string text(password);
    return cfunBracket([&] {
        const MsgDataAocnType type(deviceType);
        int ret = send(MSG_ID_CONFIG_AOCN_TYPE, &type, nullptr);
        if (ret != 0) {
            LOGW("MSG_ID_CONFIG_AOCN_TYPE failed! the ret is %d\n", ret);
            return ret;
        }
        const MsgDataAccessPassword value(text.c_str());
        ret = send(MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD, &value, nullptr);
        if (ret != 0) {
            LOGW("MSG_ID_CONFIG_AOCN_ACCESS_PASSWORD failed, the ret is %d\n", ret);
        }
        return ret;
    });
}

int OFDMModem::ensureRadioReports() {
    MsgDataReportingRadioParamsEnabledState state(false);
    int ret = send(MSG_ID_GET_REPORTING_RADIO_PARAMS_STATE, nullptr, &state);
    if (ret != 0) {
        LOGW("MSG_ID_GET_REPORTING_RADIO_PARAMS_STATE failed, the ret is %d\n", ret);
        return ret;
    }
    if (!state.getValue()) {
        const MsgDataReportingRadioParamsEnabledState on(true);
        ret = send(MSG_ID_ENABLE_REPORTING_RADIO_PARAMS, &on, nullptr);
        if (ret != 0) {
            LOGW("MSG_ID_ENABLE_REPORTING_RADIO_PARAMS failed, the ret is %d\n", ret);
        }
    }
    return ret;
}

int OFDMModem::sendAt(const char* command, std::string* reply) {
    const MsgDataAtCommand request(command);
    MsgDataAtCmdExecResult result;
    const int ret = send(MSG_ID_SEND_AT_CMD, &request, &result);
    if (reply != nullptr) {
        *reply = result.toString();
    }
    if (ret != 0) {
        return ret;
    }
    // The modem refusing a command is a failure, even when the command went out and its answer came back.
    const std::string_view text = result.toString();
    if (text.starts_with("ERROR") || text.find("\nERROR") != std::string_view::npos ||
        text.find("+CME ERROR") != std::string_view::npos) {
        return -1;
    }
    return 0;
}

int OFDMModem::sendRadioDefaults(bool withMsc) {
    const bool fiveMhz = fiveMegahertzSelected();
    const char* commands[] = {
        withMsc ? "at^dmsc=E0000030,00000002" : nullptr,
        fiveMhz ? "AT^DRPS=,2,\"25\",4,1" : "AT^DRPS=,3,\"25\",4,1",
        fiveMhz ? "AT^DRPC=,2,\"25\",4,1" : "AT^DRPC=,3,\"25\",4,1",
        withMsc ? "at^dmsc=E0000032,00000005" : nullptr,
    };
    for (const char* command : commands) {
        if (command == nullptr) {
            continue;
        }
        const int ret = sendAt(command, nullptr);
        if (ret != 0) {
            LOGW("MSG_ID_SEND_AT_CMD failed, the ret is %d\n", ret);
            return ret;
        }
    }
    return 0;
}

int OFDMModem::enableDevice(bool on) {
    if (on) {
        return 0;
    }
    const MsgDataCFunEnabledState off(false);
    const int ret = send(MSG_ID_ENABLE_CFUN, &off, nullptr);
    if (ret != 0) {
        LOGW("MSG_ID_ENABLE_CFUN failed!, the ret is %d\n", ret);
    }
    return ret;
}

int OFDMModem::enableElog(bool on) {
    const MsgDataElogEnabledState value(on);
    const int ret = send(MSG_ID_ENABLE_ELOG, &value, nullptr);
    if (ret != 0) {
        LOGW("MSG_ID_ENABLE_ELOG failed, the ret is %d\n", ret);
    }
    return ret;
}

int OFDMModem::getElogStatus(bool* on) {
    if (on == nullptr) {
        return -2;
    }
    MsgDataElogEnabledState value(false);
    const int ret = send(MSG_ID_GET_ELOG_ENABLED_STATE, nullptr, &value);
    if (ret != 0) {
        LOGW("MSG_ID_GET_ELOG_ENABLED_STATE failed, the ret is %d\n", ret);
        return ret;
    }
    *on = value.getValue();
    return 0;
}

void OFDMModem::onATEvent(int eventId, int /*msgId*/, MsgData& value) {
    if (mSink) {
        mSink(eventId, value);
    }
}

bool fiveMegahertzSelected() {
    return access("/data/zor.5mb", F_OK) == 0;
}

int readHead(const char* path, char* out, size_t want) {
    const common::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -1;
    }
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd.get(), out + got, want - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -2;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}

void toUpper(char* text, size_t len) {
    for (size_t i = 0; i < len && text[i] != '\0'; ++i) {
        text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    }
}

}  // namespace zor
