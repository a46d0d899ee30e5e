#pragma once
// Records that the radio devices, the processors and the peer setting service share on the wire and on disk.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zor {

/// Radio events, numbered as the AT layer's reports.
enum zor_event_t : int {
    ZOR_INVALID_EVENT = 0,
    ZOR_ACCESS_STATE_EVENT = 1,
    ZOR_SYNC_STATE_EVENT = 2,
    ZOR_PS_BEARER_DATA_STATE_EVENT = 3,
    ZOR_MAX_POWER_EVENT = 4,
    ZOR_RADIO_PARAM_EVENT = 5,
    ZOR_EVENT_MAX = 6,
};

/// The pairing record: the value of "ZOR_MASTER_PW" and "ZOR_PW_RECV", the tail of "ZOR_CONNECT" and the
/// whole of /data/zor_paired_info. Texts are zero-padded and have no terminator when full.
#pragma pack(push, 1)
struct zor_paired_t {
    uint8_t auto_paired;  // non-zero: "ZOR_CONNECT" asks for the default access password
    char wifi_ssid[32];
    char wifi_password[32];
    char ofdm_password[32];
};
#pragma pack(pop)
static_assert(sizeof(zor_paired_t) == 97);

/// One entry of the slave's "ZOR_CONNSTATUS" value (little-endian on the wire, as on the unit).
#pragma pack(push, 1)
struct zor_status_t {
    uint8_t network_id;
    uint8_t connect_status;  // 255: the entry carries no state
    int16_t rssi;
};
struct zor_connstatus_value_t {
    zor_status_t ofdm;
    zor_status_t wlan[3];
    uint8_t active_network_id;
    uint8_t paired;
    uint8_t reserved[110];
};
#pragma pack(pop)
static_assert(sizeof(zor_connstatus_value_t) == 128);

constexpr const char* ZOR_PAIRED_INFO_FILE = "/data/zor_paired_info";
constexpr const char* ZOR_PASSWORD_FILE = "/data/zor_password";
constexpr size_t ZOR_PASSWORD_LEN = 8;

/// A password as the modem takes it in "AT^DAPI=": printable, without the quote that would end it.
inline bool isSafePassword(std::string_view pw) {
    if (pw.empty()) {
        return false;
    }
    for (const char c : pw) {
        if (c < 0x20 || c > 0x7e || c == '"') {
            return false;
        }
    }
    return true;
}

}  // namespace zor
