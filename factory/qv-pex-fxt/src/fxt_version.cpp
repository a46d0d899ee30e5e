#include "fxt_version.h"

#include <cutils/properties.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fxt_at.h"
#include "fxt_log.h"

namespace {

constexpr size_t kSwVersionMax = 100;
constexpr size_t kDcmrValueMax = 409;

/// The fixed version text: a CR, the platform stamp and line feeds to 64 bytes.
std::string fixedText() {
    std::string text = "\rAndroid4.2,2013-01-21";
    text.resize(64, '\n');
    return text;
}

int sendVersion(uint8_t source, fxt_buffer_st* answer, int type, const void* data, size_t n) {
    fxt_msg_init(answer, 46);
    fxt_msg_add_int(answer, 19, type);
    fxt_msg_add_bytes(answer, 18, data, n);
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

}  // namespace

const char* fxt_version_type_name(int type) {
    switch (type) {
        case 1:
            return "FXT_PRODUCT_MODULE";
        case 16:
            return "FXT_SOFTWARE_MODULE";
        case 17:
            return "FXT_L1_MODULE";
        case 18:
            return "FXT_HLS_MODULE";
        case 19:
            return "FXT_PLATFORM_MODULE";
        case 20:
            return "FXT_APP_MODULE";
        case 32:
            return "FXT_HARDWARE_MODULE";
        case 64:
            return "FXT_WHOLE_MODULE";
        default:
            return "(undefined)";
    }
}

int get_ap_sw_version(char* out, size_t* length) {
    FXT_ENTER();
    if (out == nullptr || length == nullptr) {
        return FXT_ERR_INVALID;
    }
    memset(out, 0, kSwVersionMax);
    *length = 0;
    char customer[PROPERTY_VALUE_MAX] = {};
    char maker[PROPERTY_VALUE_MAX] = {};
    property_get("ro.build.customer", customer, "null");
    property_get("ro.product.manufacturer", maker, "null");
    std::string text;
    if (strcasecmp(customer, "VORNEL") == 0 || strcasecmp(maker, "Vornel") == 0) {
        char incremental[PROPERTY_VALUE_MAX] = {};
        if (property_get("ro.build.version.incremental", incremental, " ") < 0) {
            FXT_LOG("read ro.build.version.incremental error");
            return FXT_ERR_FORMAT;
        }
        text = std::string("ZEVA ") + incremental;
        char display[PROPERTY_VALUE_MAX] = {};
        // Unset reads as a blank, which shows as "( )".
        if (property_get("ro.build.display.qv.id", display, " ") > 0) {
            text += std::string("(") + display + ")";
        }
    } else {
        char display[PROPERTY_VALUE_MAX] = {};
        if (property_get("ro.build.display.id", display, " ") < 0) {
            FXT_LOG("read ro.build.display.id error");
            return FXT_ERR_FORMAT;
        }
        text = display;
    }
    FXT_LOG("getted sw-module: %s", text.c_str());
    if (text.size() > kSwVersionMax) {
        FXT_LOG("buf's len(%d) is smaller than sw's len(%d). data will be discard", static_cast<int>(kSwVersionMax),
                static_cast<int>(text.size()));
        text.resize(kSwVersionMax);
    }
    memcpy(out, text.data(), text.size());
    *length = text.size();
    return FXT_OK;
}

int handle_fxt_pc_req_version(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    FXT_CHECK_ARGS(source, request, answer);
    const int type = fxt_msg_get_int(fxt_req(request), 19);
    FXT_LOG("version type: 0x%02x - %s", type, fxt_version_type_name(type));
    if (type == 17 || type == 18 || type == 32) {
        return FXT_ERR_NOT_HANDLED;  // the modem's versions: it answers the PC itself
    }
    if (type != 1 && type != 16 && type != 19 && type != 20 && type != 64) {
        FXT_LOG("unknown version type: 0x%02x", type);
        return FXT_ERR_FORMAT;
    }
    fxt_handle_send_pre_rsp_for_pc(source, answer);
    if (type == 16) {
        FXT_LOG("%s()", "set_ap_sw_version_rsp");
        char sw[kSwVersionMax];
        size_t n = 0;
        const int ret = get_ap_sw_version(sw, &n);
        if (ret != 0) {
            FXT_LOG("failed to get ap's sw version");
            return ret;
        }
        return sendVersion(source, answer, type, sw, n);
    }
    const std::string text = fixedText();
    return sendVersion(source, answer, type, text.data(), text.size());
}

int handle_fxt_req_version(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    FXT_CHECK_ARGS(source, request, answer);
    if (fxt_no_cp != 0) {
        FXT_WARN("no CP.");
        return FXT_ERR_NO_CP;
    }
    const int type = fxt_msg_get_int(fxt_req(request), 19);
    FXT_LOG("version type: 0x%02x - %s", type, fxt_version_type_name(type));
    if (type == 17 || type == 18) {
        return handle_fxt_req_l1_hls_version(source, type, request, answer);
    }
    if (type != 1 && type != 16 && type != 19 && type != 20 && type != 32 && type != 64) {
        FXT_LOG("unknown version type: 0x%02x", type);
        return FXT_ERR_FORMAT;
    }
    const std::string text = fixedText();
    return sendVersion(source, answer, type, text.data(), text.size());
}

int handle_fxt_req_l1_hls_version(uint8_t source, int type, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    if (source == FXT_SRC_INVALID || (type != 17 && type != 18) || request == nullptr) {
        return FXT_ERR_INVALID;
    }
    FXT_LOG("%s()", "fxt_modem_handle_l1_hls_version");
    char command[32];
    snprintf(command, sizeof(command), "AT^DCMR=%d\r", type);
    FXT_LOG("will send at command:%s", command);
    std::string value;
    int ret = fxt_at_query(command, "\r\n^DCMR:", &value);
    FXT_LOG("%s()", "get_l1_hls_version");
    const size_t comma = value.find(',');
    if (ret != 0 || value.empty() || value.size() >= kDcmrValueMax || comma == std::string::npos) {
        if (ret == 0 && !value.empty() && comma == std::string::npos) {
            FXT_LOG("DCMR-query's result[%s] is invalid", value.c_str());
        }
        FXT_LOG("get version failure for type: 0x%02x", type);
        return FXT_ERR_FORMAT;
    }
    size_t begin = comma + 1;
    while (begin < value.size() && value[begin] == ' ') {
        ++begin;
    }
    if (value.size() - begin >= 2 && value[begin] == '0' && (value[begin + 1] == 'D' || value[begin + 1] == 'd')) {
        begin += 2;
    }
    size_t end = value.size();
    for (const char* stop : {"0a", "0A"}) {
        const size_t at = value.find(stop);
        if (at != std::string::npos && at < end) {
            end = at;
        }
    }
    std::string bytes;
    for (size_t i = begin; i + 1 < end; i += 2) {
        const int hi = fxt_hex_digit(value[i]);
        const int lo = fxt_hex_digit(value[i + 1]);
        bytes += static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
    FXT_LOG("get version success.type:%d, version:[len:%d content:%s]", type, static_cast<int>(bytes.size()),
            bytes.c_str());
    ret = sendVersion(source, answer, type, bytes.data(), bytes.size());
    return ret;
}
