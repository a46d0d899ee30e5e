// The radio ids and the access password, as the setting service programs them: the own id in the AOCN device
// information, the paired id in the paired-device list and the password of the link.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "DeviceInfo.h"
#include "qvradio/radioctrl.h"

#define LOG_TAG "qvradio"
#include <log/log.h>

namespace {

constexpr size_t kReplySize = 256;
constexpr size_t kMaxValue = 65;  // what AT^DPDIL and AT^DAPI carry

/// The first value after `header` in the reply ("^DAPI: \"x\"" gives x): between the first two double quotes
/// when it has them, else up to the next comma or line end, blanks cut. False without the header.
bool firstValue(std::string_view reply, std::string_view header, std::string& out) {
    const size_t at = reply.find(header);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view rest = reply.substr(at + header.size());
    rest = rest.substr(0, rest.find_first_of(",\r\n"));
    const size_t open = rest.find('"');
    if (open != std::string_view::npos) {
        const size_t close = rest.find('"', open + 1);
        out.assign(rest.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
        return true;
    }
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == ' ') {
        rest.remove_suffix(1);
    }
    out.assign(rest);
    return true;
}

bool query(const char* command, std::string_view header, char* out) {
    char reply[kReplySize];
    std::string value;
    if (send_at_sync(command, sizeof(reply), reply) != 0 || strstr(reply, "\r\nOK") == nullptr ||
        !firstValue(reply, header, value)) {
        return false;
    }
    snprintf(out, RADIOCTRL_TEXT_SIZE, "%s", value.c_str());
    return true;
}

/// The own id comes back as a device-information report (see DeviceInfo.h), before the OK.
bool queryOwnId(char* out) {
    const uint64_t before = qvradio::deviceInfoCount();
    char reply[kReplySize];
    std::string value;
    if (send_at_sync("AT^DAOCNDI?\r\n", sizeof(reply), reply) != 0 || strstr(reply, "\r\nOK") == nullptr ||
        qvradio::deviceInfoCount() == before || !firstValue(qvradio::lastDeviceInfo(), "", value)) {
        return false;
    }
    snprintf(out, RADIOCTRL_TEXT_SIZE, "%s", value.c_str());
    return true;
}

/// A value in double quotes in an AT command: a quote or a line end in it would end the command early and
/// let the rest run as another one.
bool quotable(std::string_view value) {
    return value.size() <= kMaxValue && std::none_of(value.begin(), value.end(), [](char c) {
               return c == '"' || std::iscntrl(static_cast<unsigned char>(c)) != 0;
           });
}

bool setQuoted(const char* word, std::string_view value) {
    const std::string command = std::string("AT^") + word + "=\"" + std::string(value) + "\"\r\n";
    int ok = 0;
    return send_at_sync_ok(command.c_str(), &ok) == 0 && ok == 1;
}

}  // namespace

int query_raw_id_pw(char* id0, char* id1, char* password) {
    if (id0 == nullptr || id1 == nullptr || password == nullptr) {
        return -1;
    }
    id0[0] = id1[0] = password[0] = '\0';
    if (!queryOwnId(id0) || !query("AT^DPDIL?\r\n", "^DPDIL:", id1) || !query("AT^DAPI?\r\n", "^DAPI:", password)) {
        ALOGE("query_raw_id_pw: the modem gave no radio ids or password");
        id0[0] = id1[0] = password[0] = '\0';
        return -1;
    }
    return 0;
}

int set_radioIdPasswd(const char* id0, const char* id1, const char* password) {
    if (id0 == nullptr || id1 == nullptr || password == nullptr || !quotable(id1) || !quotable(password)) {
        ALOGE("set_radioIdPasswd: a value that no AT command can carry");
        return -1;
    }
    if ((id1[0] != '\0' && !setQuoted("DPDIL", id1)) || (password[0] != '\0' && !setQuoted("DAPI", password))) {
        ALOGE("set_radioIdPasswd: the modem refused");
        return -1;
    }
    return 0;
}

int set_reauto_organized_network_kxn40() {
    int ok = 0;
    send_at_sync_ok("AT^DPDBC=0,\"kxn40\"\r\n", &ok);
    return ok == 1 ? 0 : -1;
}
