#include "aal/setting/Settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tinyxml2.h>

#include <runtime/Gpio.h>
#include <runtime/Log.h>

#include "aal/setting/ATCommands.h"

namespace kov {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr int kBadContent = -8;

std::string_view textOf(const XMLElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    return text ? std::string_view(text) : std::string_view();
}

/// A number of the file: the decimal number at the start of the text, 0 for missing or non-numeric text.
int numberOf(const char* text) {
    if (!text) {
        return 0;
    }
    long value = strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void copyText(char (&field)[256], std::string_view text) {
    memset(field, 0, sizeof(field));
    memcpy(field, text.data(), std::min(text.size(), sizeof(field) - 1));
}

bool parseLogLevel(std::string_view text, LogLevel* level) {
    constexpr struct {
        std::string_view name;
        LogLevel level;
    } kLevels[] = {{"verbose", LOG_LEVEL_VER}, {"debug", LOG_LEVEL_DBG}, {"info", LOG_LEVEL_INF},
                   {"warning", LOG_LEVEL_WAR}, {"error", LOG_LEVEL_ERR}, {"off", LOG_LEVEL_OFF}};
    for (const auto& entry : kLevels) {
        if (text == entry.name) {
            *level = entry.level;
            return true;
        }
    }
    return false;
}

/// 32 hexadecimal digits, byte 0 first.
bool parseKey(std::string_view text, Settings::LinkKey* key) {
    if (text.size() != 32) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Settings::LinkKey parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        int high = nibble(text[2 * i]);
        int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *key = parsed;
    return true;
}

/// Walks one HardwareId or SoftwareId element: sets `enabled` when any "Supported" child says "yes".
bool isSupported(const XMLElement* source) {
    for (const XMLElement* child = source->FirstChildElement("Supported"); child;
         child = child->NextSiblingElement("Supported")) {
        if (textOf(child) == "yes") {
            return true;
        }
    }
    return false;
}

int readHardwareRole(const XMLElement* source) {
    const XMLElement* gpio = source->FirstChildElement("GPIO");
    const XMLElement* valueMaster = source->FirstChildElement("ValueMaster");
    const XMLElement* valueSlave = source->FirstChildElement("ValueSlave");
    int number = gpio ? numberOf(gpio->GetText()) : 128;
    int master = valueMaster ? numberOf(valueMaster->GetText()) : 1;
    int slave = valueSlave ? numberOf(valueSlave->GetText()) : 0;
    unsigned value = 0;
    int ret = hw_gpio_read(static_cast<unsigned>(number), &value);
    if (ret != 0) {
        LOGW("Failed to read gpio (%d) to determine the board type.", number);
        return ret;
    }
    if (static_cast<int>(value) == master) {
        Settings::ComponentRole = Settings::COMPONENT_MASTER;
    } else if (static_cast<int>(value) == slave) {
        Settings::ComponentRole = Settings::COMPONENT_SLAVE;
    }
    return 0;
}

int readSoftwareRole(const XMLElement* source) {
    std::string_view value = textOf(source->FirstChildElement("Value")).substr(0, 15);
    if (value == "master") {
        Settings::ComponentRole = Settings::COMPONENT_MASTER;
    } else if (value == "slave") {
        Settings::ComponentRole = Settings::COMPONENT_SLAVE;
    } else {
        return kBadContent;
    }
    return 0;
}

/// "null" and "default" give `fallback`; otherwise a leading decimal number of at most 255.
bool parseId(const char* text, int fallback, int* id) {
    if (!text) {
        return false;
    }
    std::string_view view(text);
    if (view == "null" || view == "default") {
        *id = fallback;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // A negative number is refused too: a MAVLink id is 0 to 255, and keeping it modulo 256 would make it
    // another component.
    if (end == text || errno == ERANGE || value < 0 || value > 255) {
        return false;
    }
    *id = static_cast<int>(value);
    return true;
}

bool readIds(const XMLElement* element, Component::Id* id, Component::Sid* sid) {
    int componentId = 0;
    int systemId = 0;
    if (!element->Attribute("Name") || !parseId(element->Attribute("Id"), Component::ID_DEFAULT, &componentId) ||
        !parseId(element->Attribute("SystemId"), Component::SID_DEFAULT, &systemId)) {
        return false;
    }
    *id = static_cast<Component::Id>(componentId);
    *sid = static_cast<Component::Sid>(systemId);
    return true;
}

std::unique_ptr<LinkAttribute> makeUartAttribute(const XMLElement* peer) {
    const char* devName = peer->Attribute("DevName");
    const char* parity = peer->Attribute("Parity");
    int baud = numberOf(peer->Attribute("Baud"));
    int dataBits = numberOf(peer->Attribute("DataBits"));
    if (!devName || !*devName || baud == 0 || dataBits == 0 || !parity ||
        (parity[0] != 'N' && parity[0] != 'O' && parity[0] != 'E')) {
        return nullptr;
    }
    std::string_view flow = peer->Attribute("FlowControl") ? peer->Attribute("FlowControl") : "";
    int flowControl = flow == "hw" ? 1 : flow == "sw" ? 2 : 0;
    return std::make_unique<UARTLinkAttribute>(devName, baud, dataBits, numberOf(peer->Attribute("StopBits")),
                                               parity[0], flowControl);
}

std::unique_ptr<LinkAttribute> makeUdpAttribute(const XMLElement* peer) {
    const char* ip = peer->Attribute("IP");
    const char* role = peer->Attribute("Role");
    int port = numberOf(peer->Attribute("Port"));
    if (!ip || port == 0 || !role) {
        return nullptr;
    }
    std::string_view roleText(role);
    if (roleText != "server" && roleText != "client") {
        return nullptr;
    }
    return std::make_unique<UDPLinkAttribute>(ip, port, roleText == "server");
}

}  // namespace

Settings::Settings(const char* swConfigPath, const char* linkConfigPath)
    : mSWConfigPath(swConfigPath), mLinkConfigPath(linkConfigPath) {}

Settings::~Settings() {
    // The bridge goes first: its reader delivers events until it is closed.
    mATCommands.reset();
}

void Settings::closeATChannel() {
    if (mATCommands) {
        mATCommands->close();
    }
}

bool Settings::init() {
    if (loadSettings() != 0) {
        return false;
    }
    if (mATDevName[0] != '\0') {
        mATCommands = std::make_unique<ATCommands>(mATDevName);
        if (mATCommands->init() != 0) {
            mATCommands.reset();
            return false;
        }
    }
    return true;
}

int Settings::loadSWConfig(const char* path) {
    XMLDocument doc;
    if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS) {
        return -1;
    }
    const XMLElement* root = doc.FirstChildElement("kov");
    if (!root) {
        return kBadContent;
    }
    bool roleSourceFound = false;
    for (const XMLElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        std::string_view name = element->Name();
        if (name == "ATDevName") {
            copyText(mATDevName, textOf(element));
        } else if (name == "LogFile") {
            copyText(mLogFile, textOf(element));
        } else if (name == "RecordFile") {
            copyText(mRecordFile, textOf(element));
        } else if (name == "LogLevel") {
            if (!parseLogLevel(textOf(element), &DefaultLogLevel)) {
                return kBadContent;
            }
        } else if (name == "LinkKey") {
            // The key itself is never logged.
            if (!parseKey(textOf(element), &LinkKeyValue)) {
                return kBadContent;
            }
        } else if ((name == "HardwareId" || name == "SoftwareId") && !roleSourceFound && isSupported(element)) {
            roleSourceFound = true;
            int ret = name == "HardwareId" ? readHardwareRole(element) : readSoftwareRole(element);
            if (ret != 0) {
                return ret;
            }
        }
    }
    return 0;
}

int Settings::loadLinkConfig(const char* path) {
    if (mLoadLinkConfigDone) {
        return 0;
    }
    XMLDocument doc;
    if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS) {
        return -1;
    }
    const XMLElement* root = doc.FirstChildElement("kov");
    if (!root || !root->FirstChildElement("Component")) {
        return kBadContent;
    }
    bool applied = false;
    for (const XMLElement* element = root->FirstChildElement("Component"); element;
         element = element->NextSiblingElement("Component")) {
        Component::Id id = 0;
        Component::Sid sid = 0;
        if (!readIds(element, &id, &sid)) {
            return kBadContent;
        }
        if (!(Component::getComponent(id, sid) == Component::getCurComponent())) {
            continue;
        }
        applied = true;
        for (const XMLElement* peer = element->FirstChildElement("PeerComponent"); peer;
             peer = peer->NextSiblingElement("PeerComponent")) {
            Component::Id peerId = 0;
            Component::Sid peerSid = 0;
            const char* dataType = peer->Attribute("DataType");
            const char* protocol = peer->Attribute("Protocol");
            const char* encrypt = peer->Attribute("Encrypt");
            const char* linkType = peer->Attribute("LinkType");
            if (!readIds(peer, &peerId, &peerSid) || !dataType || !protocol || !encrypt || !linkType) {
                return kBadContent;
            }
            std::string_view dataTypeText(dataType);
            std::string_view protocolText(protocol);
            std::string_view linkTypeText(linkType);
            if ((dataTypeText != "ctrl" && dataTypeText != "stream") ||
                (protocolText != "mavlink" && protocolText != "private") ||
                (linkTypeText != "uart" && linkTypeText != "udp")) {
                return kBadContent;
            }
            const Component& component =
                Component::createComponent(std::string_view(peer->Attribute("Name")).substr(0, 15), peerId, peerSid);
            if (component == Component::null()) {
                return kBadContent;
            }
            std::unique_ptr<LinkAttribute> attr =
                linkTypeText == "uart" ? makeUartAttribute(peer) : makeUdpAttribute(peer);
            if (!attr) {
                return kBadContent;
            }
            attr->setComponent(component);
            attr->setLinkDataType(dataTypeText == "ctrl" ? LinkAttribute::LINK_DATA_TYPE_CTRL
                                                         : LinkAttribute::LINK_DATA_TYPE_STRM);
            attr->setDataProtocol(protocolText == "mavlink" ? LinkAttribute::DATA_PROTOCOL_MAVLINK
                                                            : LinkAttribute::DATA_PROTOCOL_PRIVATE);
            attr->setEncryptEnabled(std::string_view(encrypt) == "yes");
            mLinkAttrs.push_back(std::move(attr));
        }
    }
    if (!applied) {
        return kBadContent;
    }
    mLoadLinkConfigDone = true;
    return 0;
}

void Settings::getSupportedLinks(std::vector<LinkAttribute*>& links) const {
    links.clear();
    for (const auto& attr : mLinkAttrs) {
        links.push_back(attr.get());
    }
}

int Settings::registerObserver(SettingsObserver* observer) {
    return mATCommands ? mATCommands->registerObserver(observer) : -4;
}

int Settings::unregisterObserver(SettingsObserver* observer) {
    return mATCommands ? mATCommands->unregisterObserver(observer) : -4;
}

int Settings::sendATCommand(int msgId, const void* request, void* reply) {
    return mATCommands ? mATCommands->sendCommand(msgId, request, reply) : -4;
}

int Settings::getEvtRemoteReceivers(std::vector<const Component*>& out) {
    return mATCommands ? mATCommands->getEvtRemoteReceivers(out) : -4;
}

}  // namespace kov
