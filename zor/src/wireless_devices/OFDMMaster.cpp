#include "wireless_devices/OFDMMaster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/FileIo.h"
#include "runtime/Log.h"
#include "runtime/ParamExt.h"

namespace zor {

using namespace runtime;

namespace {

constexpr const char* QV_CHIPID_DEVICE = "/sys/tolva/chip_id";
constexpr size_t kMaxRadioConfigLen = 55;  // "AT^DRPC=" and this fill the modem's 63-character line
constexpr mode_t kSecretMode = 0600;

/// Upper bounds (inclusive, tenths of MHz) of the channels; a null name is a gap between channels.
constexpr struct {
    int upTo;
    const char* name;
} kChannelBands[] = {
    {24145, "1"}, {24195, "2"}, {24245, "3"},     {24295, "4"}, {24345, "5"},  {24395, "6"},
    {24445, "7"}, {24495, "8"}, {24595, nullptr}, {24645, "9"}, {24795, "10"}, {24845, "11"},
};

}  // namespace

OFDMMaster::OFDMMaster(const char* typeName, uint8_t networkId)
    : ZorMaster(typeName, networkId),
      mModem([this](int eventId, const MsgData& value) { handled_event_report(eventId, &value); }) {}

const char* OFDMMaster::channelOfFrequency(int freq) {
    for (const auto& band : kChannelBands) {
        if (freq <= band.upTo) {
            return band.name;
        }
    }
    return nullptr;
}

bool OFDMMaster::isSafeRadioConfig(std::string_view text) {
    return !text.empty() && text.size() <= kMaxRadioConfigLen && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ',' || c == '"' || c == '+' || c == '-' || c == ' ';
    });
}

int OFDMMaster::devicePassword(char (&out)[ZOR_PASSWORD_LEN + 1]) {
    memset(out, 0, sizeof(out));
    int ret = readHead(ZOR_PASSWORD_FILE, out, ZOR_PASSWORD_LEN);
    if (ret != 0) {
        if (ret == -1) {
            LOGE("open ZOR_PASSWORD_FILE failed\n");
        } else {
            LOGE("read password file failed\n");
        }
        ret = readHead(QV_CHIPID_DEVICE, out, ZOR_PASSWORD_LEN);
        if (ret != 0) {
            if (ret == -1) {
                LOGE("open QV_CHIPID_DEVICE failed\n");
            } else {
                LOGE("read QV_CHIPID_DEVICE failed\n");
            }
            return -1;
        }
    }
    out[ZOR_PASSWORD_LEN] = '\0';
    toUpper(out, ZOR_PASSWORD_LEN);
    return 0;
}

int OFDMMaster::applyDevicePassword() {
    char password[ZOR_PASSWORD_LEN + 1];
    if (devicePassword(password) != 0) {
        return -1;
    }
    ModemPassword current;
    const int ret = mModem.readPassword(current);
    if (ret != 0) {
        return ret;
    }
    if (strcmp(current, password) == 0) {
        return 0;
    }
    return mModem.programPassword(password);
}

bool OFDMMaster::init() {
    const auto lock = mModem.lock();
    const Settings* settings = Settings::getInstance();
    if (settings == nullptr) {
        LOGE("Settings getInstance failed");
        return false;
    }
    mFreqTable = settings->getFreqTable();

    MsgDataAocnDevInfo info;
    int ret = mModem.send(MSG_ID_GET_AOCN_DEV_INFO, nullptr, &info);
    if (ret != 0) {
        LOGW("MSG_ID_GET_AOCN_DEV_INFO failed, the ret is %d\n", ret);
        return false;
    }
    if (info.getDevInfo()->type != DEVICE_TYPE_MASTER) {
        LOGW("the OFDMMaster is NOT DEVICE_TYPE_MASTER!");
        ret = mModem.cfunBracket([this] {
            const MsgDataAocnType type(DEVICE_TYPE_MASTER);
            const int r = mModem.send(MSG_ID_CONFIG_AOCN_TYPE, &type, nullptr);
            if (r != 0) {
                LOGW("MSG_ID_CONFIG_AOCN_TYPE failed! the ret is %d\n", r);
            }
            return r;
        });
        if (ret != 0) {
            return false;
        }
    }

    char password[ZOR_PASSWORD_LEN + 1];
    if (devicePassword(password) != 0) {
        return true;  // no password source: the modem keeps what it has
    }
    ModemPassword current;
    if (mModem.readPassword(current) != 0) {
        return false;
    }
    if (strcmp(current, password) != 0 && mModem.programPassword(password) != 0) {
        return false;
    }
    if (mModem.ensureRadioReports() != 0) {
        return false;
    }
    mModem.sendRadioDefaults(true);  // logged; the radio runs on the modem's own set-up
    return true;
}

int OFDMMaster::zor_set_default_connect() {
    const auto lock = mModem.lock();
    const Settings* settings = Settings::getInstance();
    return mModem.setDefaultConnect(DEVICE_TYPE_MASTER,
                                    settings != nullptr ? settings->getDefaultPassword() : QV_DEFAULT_PW);
}

int OFDMMaster::zor_get_paired_info(void* record) {
    if (record == nullptr) {
        return -2;
    }
    const auto lock = mModem.lock();
    char password[ZOR_PASSWORD_LEN + 1] = {};
    uint8_t random[4];
    const int ret = readHead("/dev/urandom", reinterpret_cast<char*>(random), sizeof(random));
    if (ret == 0) {
        snprintf(password, sizeof(password), "%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    } else {
        LOGE(ret == -1 ? "open /dev/urandom failed\n" : "read /dev/urandom failed\n");
        const int chip = readHead(QV_CHIPID_DEVICE, password, ZOR_PASSWORD_LEN);
        if (chip != 0) {
            LOGE(chip == -1 ? "open QV_CHIPID_DEVICE failed\n" : "read QV_CHIPID_DEVICE failed\n");
            return -1;
        }
    }
    toUpper(password, ZOR_PASSWORD_LEN);
    if (!isSafePassword(password)) {
        LOGE("no usable pairing password");
        return -1;
    }

    mHadPreviousPassword = readHead(ZOR_PASSWORD_FILE, mPreviousPassword, ZOR_PASSWORD_LEN) == 0;
    // Replaced whole, readable by the owner alone: a crash leaves the old password or the new, never half.
    const int written =
        common::replaceFile(ZOR_PASSWORD_FILE, std::string_view(password, ZOR_PASSWORD_LEN), kSecretMode);
    if (written != 0) {
        LOGE("write ZOR_PASSWORD_FILE failed\n");
        return -1;
    }
    mPasswordReplaced = true;
    auto* paired = static_cast<zor_paired_t*>(record);
    memcpy(paired->ofdm_password, password, ZOR_PASSWORD_LEN);
    return 0;
}

int OFDMMaster::zor_restore_password() {
    const auto lock = mModem.lock();
    if (!std::exchange(mPasswordReplaced, false)) {
        return 0;  // nothing was replaced since the last restore
    }
    if (!mHadPreviousPassword) {
        // Before the run the chip id served; without the file it serves again.
        return unlink(ZOR_PASSWORD_FILE) == 0 || errno == ENOENT ? 0 : -1;
    }
    return common::replaceFile(ZOR_PASSWORD_FILE, std::string_view(mPreviousPassword, ZOR_PASSWORD_LEN), kSecretMode) ==
                   0
               ? 0
               : -1;
}

int OFDMMaster::zor_enable_device(bool enable) {
    const auto lock = mModem.lock();
    LOGD("OFDMMaster %s", enable ? "enabled" : "disabled");
    return mModem.enableDevice(enable);
}

int OFDMMaster::zor_get_channel(void* name) {
    if (name == nullptr) {
        return -2;
    }
    const auto lock = mModem.lock();
    MsgDataRadioParamsConfig config;
    const int ret = mModem.send(MSG_ID_GET_CONFIGURED_RADIO_PARAMS, nullptr, &config);
    if (ret != 0) {
        LOGW("MSG_ID_GET_CONFIGURED_RADIO_PARAMS failed, the ret is %d\n", ret);
        return ret;
    }
    const int freq = config.getConfig()->freq;
    const char* channel = channelOfFrequency(freq);
    if (channel == nullptr) {
        LOGW("The qv_freq(%d) can NOT change to channel_num", freq);
        return 0;
    }
    memcpy(name, channel, strlen(channel) + 1);
    return 0;
}

int OFDMMaster::zor_set_channel(void* name) {
    if (name == nullptr) {
        return -2;
    }
    const std::string_view channel(static_cast<const char*>(name), strnlen(static_cast<const char*>(name), 128));
    const auto lock = mModem.lock();
    if (channel == "AUTO") {
        MsgDataFreqHoppingCtrlEnabledState state(false);
        int ret = mModem.send(MSG_ID_GET_FREQ_HOPPING_CTRL_ENABLED_STATE, nullptr, &state);
        if (ret != 0) {
            LOGW("MSG_ID_GET_FREQ_HOPPING_CTRL_ENABLED_STATE failed, the ret is %d\n", ret);
            return ret;
        }
        if (state.getValue()) {
            LOGW("FreqHopping already has been enabled");
            return 0;
        }
        const MsgDataFreqHoppingCtrlEnabledState on(true);
        ret = mModem.send(MSG_ID_ENABLE_FREQ_HOPPING_CTRL, &on, nullptr);
        if (ret != 0) {
            LOGW("MSG_ID_ENABLE_FREQ_HOPPING_CTRL failed, the ret is %d\n", ret);
        }
        return ret;
    }
    // Looked up first: an unknown channel changes nothing, hopping included.
    const FreqTable::Entry* entry = nullptr;
    for (const auto& e : mFreqTable.freq) {
        if (!channel.empty() && channel.size() <= sizeof(e.channelName) && fieldText(e.channelName) == channel) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) {
        LOGW("channel not in the frequency table");
        return -6;
    }
    const MsgDataFreqHoppingCtrlEnabledState off(false);
    int ret = mModem.send(MSG_ID_ENABLE_FREQ_HOPPING_CTRL, &off, nullptr);
    if (ret != 0) {
        LOGW("MSG_ID_ENABLE_FREQ_HOPPING_CTRL failed, the ret is %d\n", ret);
        return ret;
    }
    MsgDataRadioParamsConfig config;
    ret = mModem.send(MSG_ID_GET_CONFIGURED_RADIO_PARAMS, nullptr, &config);
    if (ret != 0) {
        LOGW("MSG_ID_GET_CONFIGURED_RADIO_PARAMS failed, the ret is %d\n", ret);
        return ret;
    }
    radio_params_config_t wanted = *config.getConfig();
    wanted.freq = static_cast<int>(entry->freqValue * 10);
    const MsgDataRadioParamsConfig request(&wanted);
    ret = mModem.send(MSG_ID_CONFIG_RADIO_PARAMS, &request, nullptr);
    if (ret != 0) {
        LOGW("config_radio_parameters failed. the ret is %d\n", ret);
    }
    return ret;
}

int OFDMMaster::zor_set_bandwidth(void* /*value*/) {
    return -9;
}
int OFDMMaster::zor_set_datarate(void* /*value*/) {
    return -9;
}
int OFDMMaster::zor_get_supported_channels(void* /*value*/) {
    return -9;
}

int OFDMMaster::zor_set_radio_config(void* text) {
    if (text == nullptr) {
        return -2;
    }
    const std::string_view config(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), 128));
    if (!isSafeRadioConfig(config)) {
        LOGW("refused a radio configuration that is not one AT^DRPC= line");
        return -2;
    }
    const std::string command = "AT^DRPC=" + std::string(config);
    const auto lock = mModem.lock();
    const int ret = mModem.sendAt(command.c_str(), nullptr);
    if (ret != 0) {
        LOGW("MSG_ID_SEND_AT_CMD failed, the ret is %d\n", ret);
    }
    return ret;
}

int OFDMMaster::zor_get_radio_config(void* out) {
    if (out == nullptr) {
        return -2;
    }
    std::string reply;
    {
        const auto lock = mModem.lock();
        const int ret = mModem.sendAt("AT^DRPC?", &reply);
        if (ret != 0) {
            LOGW("MSG_ID_SEND_AT_CMD failed, the ret is %d\n", ret);
            return ret;
        }
    }
    const size_t header = reply.find("^DRPC:");
    if (header == std::string::npos) {
        LOGW("the AT^DRPC? reply holds no ^DRPC:");
        return -6;
    }
    size_t start = header + 6;
    while (start < reply.size() && reply[start] == ' ') {
        ++start;
    }
    size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string::npos) {
        end = reply.size();
    }
    const size_t len = std::min<size_t>(end - start, 255);
    memcpy(out, reply.data() + start, len);
    static_cast<char*>(out)[len] = '\0';
    return 0;
}

int OFDMMaster::zor_enable_elog(bool on) {
    const auto lock = mModem.lock();
    return mModem.enableElog(on);
}

int OFDMMaster::zor_get_elog_status(bool* on) {
    const auto lock = mModem.lock();
    return mModem.getElogStatus(on);
}

int OFDMMaster::zor_set_debug_status(bool on) {
    const auto lock = mModem.lock();
    return mModem.enableElog(on);
}

int OFDMMaster::zor_set_paired_connect() {
    const auto lock = mModem.lock();
    return applyDevicePassword();
}

int OFDMMaster::zor_get_password() {
    const auto lock = mModem.lock();
    ModemPassword current;
    return mModem.readPassword(current);
}

}  // namespace zor
