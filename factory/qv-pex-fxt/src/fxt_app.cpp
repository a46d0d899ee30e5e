#include "fxt_app.h"

#include <cutils/properties.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fxt_at.h"
#include "fxt_device.h"
#include "fxt_files.h"
#include "fxt_log.h"
#include "qv_pex_pub/pub_util.h"

namespace {

constexpr char kSwitchProperty[] = "fxt.normal.fxt.switch_status";
constexpr size_t kDescriptionMax = 126;

/// The AT queries whose answer is one value of the reply line.
struct Query {
    uint8_t request;
    const char* command;
    const char* prefix;
    size_t limit;  ///< the value must be shorter
    const char* name;
};

constexpr Query kOutDate{65, "AT^DMFD??\r", "\r\n^DMFD:", 15, "fxt_modem_handle_read_outdate"};
constexpr Query kBoard{85, "AT^DMSN\r", "\r\n^DMSN:", 39, "fxt_modem_handle_read_board"};
constexpr Query kSim{99, "AT^DTOC\r", "\r\n^DTOC:", 39, "fxt_dtoc_checkSIM"};
constexpr Query kSupport{197, "AT^DMCC?\r", "\r\n^DMCC:", 39, "fxt_query_fxt_support"};
constexpr Query kSerial{234, "AT^DMSN\r", "\r\n^DMSN:", 39, "fxt_read_serial_number"};

/// Runs the query; on success `value` holds the value. Otherwise the error answer (result 10) is sent
/// and its send result is returned in `ret`.
bool runQuery(const Query& q, uint8_t source, fxt_buffer_st* answer, std::string* value, int* ret) {
    const int r = fxt_at_query(q.command, q.prefix, value);
    FXT_LOG("%s :%s", q.name, reinterpret_cast<const char*>(g_ctx.m_at_read_buf.m_buf_a));
    if (r == FXT_ERR_NO_CP) {
        *ret = r;
        return false;
    }
    if (r != 0 || value->size() >= q.limit) {
        *ret = fxt_handle_send_rsp_err(source, answer, fxt_rsp_id(q.request), FXT_RESULT_MODEM_ERROR);
        return false;
    }
    return true;
}

/// The n-th (from 0) comma-separated field of `value`, or false when there are fewer.
bool field(const std::string& value, int n, std::string* out) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = value.find(',', at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    const size_t end = value.find(',', at);
    *out = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return !out->empty();
}

}  // namespace

bool fxt_description_is_safe(const char* text) {
    bool inQuotes = false;
    for (const char* p = text; *p != '\0'; ++p) {
        // The modem service edits its line on control bytes (a backspace takes back what came before), so none
        // may reach it: they could turn the description into another command.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F || (*p == ';' && !inQuotes)) {
            return false;
        }
        if (*p == '"') {
            inQuotes = !inQuotes;
        }
    }
    return true;
}

int handle_fxt_app_req() {
    FXT_ENTER();
    fxt_buffer_st& rx = g_ctx.m_rx_buf;
    const uint8_t id = rx.m_buf_a[3];
    FXT_LOG("receive command id: %d(0x%02X) - %s", id, id, fxt_cmd_name(id));
    int result = FXT_ERR_INVALID;
    if (id == 0xFF) {
        FXT_LOG("unknown FXT request id: %d", id);
    } else if (g_ctx.m_handle_app_func_a[id] == nullptr) {
        FXT_LOG("unregistered FXT request id: %d", id);
    } else {
        result = g_ctx.m_handle_app_func_a[id](FXT_SRC_APP, &rx, &g_ctx.m_tx_buf);
    }
    if (result != 0) {
        const int sent =
            fxt_handle_send_rsp_err(FXT_SRC_APP, &g_ctx.m_tx_buf, fxt_rsp_id(id), FXT_RESULT_DISPATCH_ERROR);
        if (sent != 0) {
            FXT_ERR(sent);  // the request is dropped all the same: run again, it would only fail again
        }
    }
    memset(&rx, 0, sizeof(rx));
    return FXT_OK;
}

void* fxt_handle_read_app_loop(void*) {
    FXT_LOG("%s()", "fxt_handle_read_app_loop");
    pub_util_install_thread_signal();
    fxt_buffer_st& rx = g_ctx.m_rx_buf;
    memset(&rx, 0, sizeof(rx));
    memset(&g_ctx.m_tx_buf, 0, sizeof(g_ctx.m_tx_buf));
    for (;;) {
        const ssize_t n = read(g_ctx.m_pty.m_ptm_fd, rx.m_buf_a + rx.m_buf_len, FXT_BUF_SIZE - 1 - rx.m_buf_len);
        if (pub_util_thread_stop_requested()) {
            return nullptr;
        }
        if (n == 0) {
            FXT_WARN("app read empty data");
            fxt_sleep_ms(200);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EIO) {
            // The APP closed its side: a new pty under the same name takes its next open.
            FXT_LOG("pty disconnect: pts name(%s), pts mapping name(%s)", g_ctx.m_pty.m_pts_name_a,
                    g_ctx.m_pty.m_pts_mapping_name_a);
            pub_pty_close(&g_ctx.m_pty);
            if (pub_pty_open(&g_ctx.m_pty) == 0) {
                memset(&rx, 0, sizeof(rx));
                continue;
            }
            pub_pty_close(&g_ctx.m_pty);
            return nullptr;
        }
        if (n < 0) {
            FXT_SYSCALL_ERR("read");
            FXT_LOG("pty disconnect: pts name(%s), pts mapping name(%s), thread id(%d), PTM fd(%d)",
                    g_ctx.m_pty.m_pts_name_a, g_ctx.m_pty.m_pts_mapping_name_a, static_cast<int>(gettid()),
                    g_ctx.m_pty.m_ptm_fd);
            pub_pty_close(&g_ctx.m_pty);
            return nullptr;
        }
        rx.m_buf_len += static_cast<uint32_t>(n);
        FXT_LOG("%s: (data_len = %d) -- %s", "handle APP req data: ", static_cast<int>(rx.m_buf_len),
                fxt_hex_for_log({rx.m_buf_a, rx.m_buf_len}).c_str());
        handle_fxt_app_req();
    }
}

int fxt_modem_handle_read_outdate(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    std::string value;
    int ret = 0;
    if (!runQuery(kOutDate, source, answer, &value, &ret)) {
        return ret;
    }
    if (!value.empty() && static_cast<uint8_t>(value[0]) == 0xFF) {
        return fxt_handle_send_rsp_err(source, answer, 66, FXT_RESULT_MODEM_ERROR);
    }
    fxt_msg_init(answer, 66);
    fxt_msg_add_string(answer, 27, value.c_str());
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_modem_handle_read_board(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    std::string value;
    int ret = 0;
    if (!runQuery(kBoard, source, answer, &value, &ret)) {
        return ret;
    }
    fxt_msg_init(answer, 86);
    fxt_msg_add_string(answer, 38, value.c_str());
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_dtoc_checkSIM(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    std::string value;
    int ret = 0;
    if (!runQuery(kSim, source, answer, &value, &ret)) {
        return ret;
    }
    FXT_LOG("fxt_dtoc_checkSIM board_a=%s", value.c_str());
    const long type = strtol(value.c_str(), nullptr, 10);
    FXT_LOG("fxt_dtoc_checkSIM simtype=%ld", type);
    fxt_msg_init(answer, 100);
    fxt_msg_add_bool(answer, 41, type == 1 || type == 2 ? 1 : 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_query_fxt_support(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    std::string value;
    int ret = 0;
    if (!runQuery(kSupport, source, answer, &value, &ret)) {
        return ret;
    }
    static constexpr const char* kMissing[] = {"sim_num is null!!!", "standby_num is null!!!", "rf_set_num is null!!!",
                                               "standby0_rat is null!!!"};
    std::string f;
    for (int i = 0; i < 4; ++i) {
        if (!field(value, i, &f)) {
            FXT_LOG("%s", kMissing[i]);
            return fxt_handle_send_rsp_err(source, answer, 198, FXT_RESULT_MODEM_ERROR);
        }
    }
    const int rat = atoi(f.c_str());
    FXT_LOG("getted nstandby0_rat:%d.", rat);
    return fxt_handle_send_rsp_value(source, answer, 198, 202, rat);
}

int fxt_read_serial_number(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    std::string value;
    int ret = 0;
    if (!runQuery(kSerial, source, answer, &value, &ret)) {
        return ret;
    }
    FXT_LOG("get serial-number success. serial-number:[len:%d content:%s]", static_cast<int>(value.size()),
            value.c_str());
    fxt_msg_init(answer, 235);
    fxt_msg_add_bytes(answer, 163, value.data(), value.size());
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_handle_normal_to_fxt(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int mode = fxt_msg_get_int(fxt_req(request), 201);
    FXT_LOG("fxt_handle_normal_to_fxt fxt_mode:%d", mode);
    FXT_LOG("%s()", "fxt_change_band");
    if (fxt_at_query("AT^DMPCHN=0\r", nullptr, nullptr) != 0) {
        return fxt_handle_send_rsp_err(source, answer, 196, FXT_RESULT_MODEM_ERROR);
    }
    char command[32];
    snprintf(command, sizeof(command), "AT^DSWFXT=%d\r", mode);
    if (fxt_at_query(command, nullptr, nullptr) != 0) {
        return fxt_handle_send_rsp_err(source, answer, 196, FXT_RESULT_MODEM_ERROR);
    }
    property_set(kSwitchProperty, "1");
    FXT_LOG("set property(%s) to %s.", kSwitchProperty, "1");
    const int sent = fxt_handle_send_rsp_ok(source, answer, 196);
    char usb[PROPERTY_VALUE_MAX] = {};
    property_get("sys.usb.config", usb, "");
    if (strstr(usb, "serial") != nullptr) {
        FXT_LOG("already activate serial, do not reset. ");
    } else {
        FXT_LOG("will set property(%s) to %s.", "sys.usb.config", "serial,adb");
        property_set("sys.usb.config", "serial,adb");
    }
    FXT_LOG("will exit program.");
    fxt_sleep_ms(500);
    FXT_LOG("stop qv-pex-mla return: %d", property_set("ctl.stop", "qv-pex-mla0"));
    // The next start finds the switch property and serves the PC.
    kill(getpid(), SIGTERM);
    return sent;
}

int fxt_modem_write_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const long number = fxt_msg_get_int(msg, 39);
    const long result = fxt_msg_get_int(msg, 36);
    char description[kDescriptionMax + 1] = {};
    fxt_msg_get_string(msg, 37, description, sizeof(description));
    // The description travels inside the AT command: a control byte or a ";" could make it another command.
    if (!fxt_description_is_safe(description)) {
        FXT_LOG("description would break the AT command: refused");
        return fxt_handle_send_rsp_err(source, answer, 92, FXT_RESULT_MODEM_ERROR);
    }
    if (saveStationResult(static_cast<int>(number), static_cast<int>(result)) != 0) {
        printf("[%s:L%d] write fail fxt station_num: %ld, station_result: %ld\n", __func__, __LINE__, number, result);
    }
    char command[200];
    if (description[0] != '\0') {
        snprintf(command, sizeof(command), "AT^DATOMW=%ld,%ld,%s\r", number, result, description);
    } else {
        snprintf(command, sizeof(command), "AT^DATOMW=%ld,%ld\r", number, result);
    }
    FXT_LOG("fxt_modem_write_test_result m_buf_a[%s] m_buf_len[%d]", command, static_cast<int>(strlen(command)));
    const int ret = fxt_at_query(command, nullptr, nullptr);
    if (ret == FXT_ERR_NO_CP) {
        return ret;
    }
    if (ret != 0) {
        return fxt_handle_send_rsp_err(source, answer, 92, FXT_RESULT_MODEM_ERROR);
    }
    return fxt_handle_send_rsp_ok(source, answer, 92);
}

int fxt_modem_read_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    long number = fxt_msg_get_int(fxt_req(request), 39);
    char command[40];
    snprintf(command, sizeof(command), "AT^DATOMR=1,%ld\r", number);
    std::string value;
    bool found = false;
    const int ret = fxt_at_query(command, "\r\n^DATOMR: ", &value, &found);
    if (ret == FXT_ERR_NO_CP) {
        return ret;
    }
    if (ret != 0) {
        return fxt_handle_send_rsp_err(source, answer, 90, FXT_RESULT_MODEM_ERROR);
    }
    long result = 0;
    std::string description;
    if (found) {
        size_t at = 0;
        if (at < value.size() && isdigit(static_cast<unsigned char>(value[at]))) {
            number = value[at++] - '0';
            if (at < value.size() && isdigit(static_cast<unsigned char>(value[at]))) {
                number = number * 10 + (value[at++] - '0');
            }
        }
        if (at < value.size() && value[at] == ',') {
            ++at;
        }
        if (at < value.size() && isdigit(static_cast<unsigned char>(value[at]))) {
            result = value[at++] - '0';
        }
        if (at < value.size() && value[at] == ',') {
            description = value.substr(at + 1, 127);
        }
    }
    const int saved = saveStationResult(static_cast<int>(number), static_cast<int>(result));
    if (saved != 0) {
        printf("[%s:L%d] write fail fxt station_num: %ld, station_result: %ld. rtn:%d.\n", __func__, __LINE__, number,
               result, saved);
    }
    fxt_msg_init(answer, 90);
    fxt_msg_add_int(answer, 39, static_cast<int32_t>(number));
    fxt_msg_add_int(answer, 36, static_cast<int32_t>(result));
    fxt_msg_add_string(answer, 37, description.c_str());
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_channel_switch(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    if (fxt_no_cp != 0) {
        FXT_WARN("no CP.");
        return FXT_ERR_NO_CP;
    }
    char command[32];
    const int n = snprintf(command, sizeof(command), "AT^DMPCHN=%d\r", fxt_msg_get_int(fxt_req(request), 159));
    int ret = write_at(command, static_cast<size_t>(n));
    if (ret != 0) {
        return ret;
    }
    char reply[101] = {};
    size_t got = 0;
    ret = read_at(reply, sizeof(reply) - 1, &got);
    if (ret != 0) {
        return ret;
    }
    if (strstr(reply, "OK") == nullptr) {
        FXT_LOG("channel switch reply: %s", reply);
        return FXT_ERR_FORMAT;
    }
    fxt_msg_init(answer, 233);
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_modem_handle_temperature(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    FILE* f = fopen("/sys/class/power_supply/battery/temp", "re");
    if (f == nullptr) {
        FXT_LOG("fopen error: errno=%d", errno);
        return fxt_handle_send_rsp_err(source, answer, 56, FXT_RESULT_MODEM_ERROR);
    }
    unsigned value = 0;
    const int n = fscanf(f, "%u", &value);
    fclose(f);
    if (n != 1) {
        FXT_LOG("fscanf error: errno=%d", errno);
        return fxt_handle_send_rsp_err(source, answer, 56, FXT_RESULT_MODEM_ERROR);
    }
    FXT_LOG("Battery temperature: %u", value);
    return fxt_handle_send_rsp_value(source, answer, 56, 22, static_cast<int32_t>(value));
}

int handle_fxt_device_gpio_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    FXT_LOG("fxt_device_gpio_test.");
    int result = 1;
    if (fxt_device_gpio_test(&result) != 0) {
        FXT_LOG("read error");
        return FXT_ERR_FORMAT;
    }
    return fxt_handle_send_rsp_value(source, answer, 104, 70, result);
}

int fxt_modem_boot_dl_fin_read(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    int flag = 2;
    if (fxt_boot_dl_fin_read(&flag) != 0) {
        return FXT_ERR_FORMAT;
    }
    return fxt_handle_send_rsp_value(source, answer, 245, 204, flag);
}

int fxt_handle_power_off(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int ret = fxt_handle_send_rsp_ok(source, answer, 237);
    fxt_sleep_ms(2000);
    fxt_power_off();
    return ret;
}
