#include "setting/Settings.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>

#include "main/Component.h"
#include "runtime/Log.h"
#include "runtime/Xml.h"

namespace zor {

int Settings::DefaultLogLevel = 3;

namespace {

constexpr int kLoadError = -1;
constexpr int kInvalid = -8;

/// Copies `value` into a fixed-width field: cut to the width, terminated only when it is shorter.
template <size_t N>
void copyField(char (&field)[N], std::string_view value) {
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(value.data(), std::min(value.size(), N), field);
}

std::string_view text(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

/// A whole decimal number without sign or blanks; false for anything else.
bool parseUnsigned(const char* s, uint32_t& out) {
    const std::string_view t = text(s);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

int logLevelOf(std::string_view name) {
    constexpr std::pair<std::string_view, int> kLevels[] = {
        {"verbose", 5}, {"debug", 4}, {"info", 3}, {"warning", 2}, {"error", 1}, {"off", 0},
    };
    for (const auto& [word, level] : kLevels) {
        if (name == word) {
            return level;
        }
    }
    return -1;
}

bool isFixedPassword(std::string_view pw, bool digits) {
    return pw.size() == kFixedPasswordLen && std::all_of(pw.begin(), pw.end(), [digits](char c) {
               return digits ? (c >= '0' && c <= '9') : (c >= 'A' && c <= 'Z');
           });
}

/// Loads `path` and returns its root "zor", or null with the load result in `status`.
const tinyxml2::XMLElement* loadRoot(tinyxml2::XMLDocument& doc, const char* path, int& status) {
    if (runtime::xml::load(doc, path) != 0) {
        status = kLoadError;
        return nullptr;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement("zor");
    status = root != nullptr ? 0 : kInvalid;
    return root;
}

}  // namespace

Settings::Settings()
    : mLogFile{},
      mRecordFile{},
      mATDevName{},
      mDeviceInfo{},
      mFreqTable{},
      mSupportedChannelTable{},
      mDefaultPassword{},
      mDisconnectPassword{} {
    copyField(mDefaultPassword, QV_DEFAULT_PW);
    copyField(mDisconnectPassword, ZOR_DISCONNECT_PW);
}

Settings* Settings::initialize() {
    return initializeFrom(ZOR_SW_CONFIG, ZOR_DEVICES_CONFIG, ZOR_FREQ_TABLE, ZOR_SUPPORT_CHANNEL_TABLE);
}

Settings* Settings::initializeFrom(const char* swConfig, const char* devicesConfig, const char* freqTable,
                                   const char* channelTable) {
    return Singleton::initialize(swConfig, devicesConfig, freqTable, channelTable);
}

Settings::Settings(const char* swConfig, const char* devicesConfig, const char* freqTable, const char* channelTable)
    : Settings() {
    mSources = {swConfig, devicesConfig, freqTable, channelTable};
}

bool Settings::init() {
    int status = loadSWConfig(mSources.swConfig);
    if (status == 0) {
        status = loadDevicesConfig(mSources.devicesConfig, Component::getCurComponent().getName());
    }
    if (status == 0) {
        status = loadFreqTable(mSources.freqTable);
    }
    if (status == 0) {
        status = loadSupportedChannelTable(mSources.channelTable);
    }
    mSources = {};
    return status == 0;
}

int Settings::deinitialize() {
    Singleton::deinitialize();
    DefaultLogLevel = 3;
    return 0;
}

int Settings::loadSWConfig(const char* path) {
    tinyxml2::XMLDocument doc;
    int status = 0;
    const tinyxml2::XMLElement* root = loadRoot(doc, path, status);
    if (root == nullptr) {
        return status;
    }
    // Names are matched as the units in the field have always written them: the first three by prefix,
    // the log level exactly. The two password names begin no other name and no other begins them.
    for (const auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string_view name = e->Name();
        const std::string_view value = runtime::xml::text(e);
        if (startsWith(name, "ATDevName")) {
            copyField(mATDevName, value);
        } else if (startsWith(name, "LogFile")) {
            copyField(mLogFile, value);
        } else if (startsWith(name, "RecordFile")) {
            copyField(mRecordFile, value);
        } else if (name == "LogLevel") {
            const int level = logLevelOf(value);
            if (level < 0) {
                return kInvalid;
            }
            DefaultLogLevel = level;
        } else if (startsWith(name, "DefaultPassword")) {
            if (!isFixedPassword(value, false)) {
                return kInvalid;
            }
            copyField(mDefaultPassword, value);
        } else if (startsWith(name, "DisconnectPassword")) {
            if (!isFixedPassword(value, true)) {
                return kInvalid;
            }
            copyField(mDisconnectPassword, value);
        }
    }
    return 0;
}

int Settings::loadDevicesConfig(const char* path, std::string_view ownName) {
    tinyxml2::XMLDocument doc;
    int status = 0;
    const tinyxml2::XMLElement* root = loadRoot(doc, path, status);
    if (root == nullptr) {
        return status;
    }
    for (const auto* c = root->FirstChildElement("Component"); c != nullptr; c = c->NextSiblingElement("Component")) {
        const char* name = c->Attribute("Name");
        if (name == nullptr) {
            return kInvalid;
        }
        if (!startsWith(ownName, name)) {
            continue;
        }
        const auto* peer = c->FirstChildElement("PeerComponent");
        if (peer == nullptr) {
            return kInvalid;
        }
        const char* type = peer->Attribute("TypeName");
        if (type == nullptr) {
            return kInvalid;
        }
        copyField(mDeviceInfo.typeName, type);
        const char* eth = peer->Attribute("EthName");
        if (eth == nullptr) {
            return kInvalid;
        }
        copyField(mDeviceInfo.ethName, eth);
        const std::string_view id = text(peer->Attribute("NetworkID"));
        if (id.empty() || id[0] < '0' || id[0] > '3') {
            return kInvalid;
        }
        mDeviceInfo.networkID = id[0] == '0' ? 0 : 1;
        const std::string_view band = text(peer->Attribute("BandType"));
        if (band == "2.4G") {
            mDeviceInfo.bandType = 0;
        } else if (band == "5.8G") {
            mDeviceInfo.bandType = 1;
        } else {
            return kInvalid;
        }
        const char* ip = peer->Attribute("IP");
        if (ip == nullptr) {
            return kInvalid;
        }
        copyField(mDeviceInfo.ipAddr, ip);
        const std::string_view enable = text(peer->Attribute("EnableFlag"));
        if (startsWith(enable, "true")) {
            mDeviceInfo.enableFlag = true;
        } else if (startsWith(enable, "false")) {
            mDeviceInfo.enableFlag = false;
        } else {
            return kInvalid;
        }
        return 0;
    }
    return 0;
}

int Settings::loadFreqTable(const char* path) {
    tinyxml2::XMLDocument doc;
    int error = 0;
    if (runtime::xml::load(doc, path, &error) != 0) {
        log_print("Failed to load xml file %s!err:0x%x\n", path, static_cast<unsigned>(error));
        return kLoadError;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement("zor");
    if (root == nullptr) {
        return kInvalid;
    }
    size_t n = 0;
    for (const auto* c = root->FirstChildElement("Component"); c != nullptr && n < FreqTable::kEntries;
         c = c->NextSiblingElement("Component"), ++n) {
        const char* channel = c->Attribute("Channel");
        if (channel == nullptr) {
            return kInvalid;
        }
        copyField(mFreqTable.freq[n].channelName, channel);
        uint32_t freq = 0;
        if (!parseUnsigned(c->Attribute("FreqValue"), freq) || freq == 0) {
            return kInvalid;
        }
        mFreqTable.freq[n].freqValue = freq;
    }
    return 0;
}

int Settings::loadSupportedChannelTable(const char* path) {
    tinyxml2::XMLDocument doc;
    int status = 0;
    const tinyxml2::XMLElement* root = loadRoot(doc, path, status);
    if (root == nullptr) {
        return status;
    }
    for (const auto* c = root->FirstChildElement("Component"); c != nullptr; c = c->NextSiblingElement("Component")) {
        const char* area = c->Attribute("AeraName");
        if (area == nullptr) {
            return kInvalid;
        }
        copyField(mSupportedChannelTable.areaName, area);
        uint32_t number = 0;
        if (!parseUnsigned(c->Attribute("Number"), number) || number == 0) {
            return kInvalid;
        }
        // The table has room for 28 names: a larger count is cut, so no reader goes past the last slot.
        const auto count = std::min<uint32_t>(number & 0xffu, SupportedChannelTable::kEntries);
        mSupportedChannelTable.channelNums = static_cast<uint8_t>(count);
        size_t slot = 0;
        for (const auto* p = c->FirstChildElement("PeerComponent"); p != nullptr && slot < count;
             p = p->NextSiblingElement("PeerComponent"), ++slot) {
            const char* channel = p->Attribute("Channel");
            if (channel == nullptr) {
                return kInvalid;
            }
            copyField(mSupportedChannelTable.channel[slot].channelName, channel);
        }
    }
    return 0;
}

}  // namespace zor
