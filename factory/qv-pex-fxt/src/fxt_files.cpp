#include "fxt_files.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/FileIo.h"
#include "fxt_log.h"

namespace {

constexpr char kFxtDir[] = "/fxt";
constexpr char kProductFile[] = "/fxt/product.txt";
constexpr char kStationFile[] = "/fxt/fxt_result.txt";
constexpr char kPcbaSnFile[] = "/fxt/sn-2.txt";
constexpr char kUsbSerialFile[] = "/fxt/usb_serial";
constexpr char kPermitFile[] = "/fxt/power_usb_fxt.txt";
constexpr char kBtFile[] = "/fxt/BT/BT_Address.txt";
constexpr char kBtFallbackFile[] = "/mnt/opl/nvm/BT_Address.txt";
constexpr char kWifiFile[] = "/fxt/WIFI/WIFI_nvram.txt";
constexpr char kNvramTemplate[] = "/system/etc/wifi/nvram.txt";
constexpr char kNvramTemplate2[] = "/system/etc/wifi/bcmdhd.cal";
constexpr char kNvramOut[] = "/data/misc/wifi/nvram.txt";
constexpr gid_t kRadioGid = 1001;  // the unit's radio group; a board has no group database

bool exists(const char* path) {
    return access(path, F_OK) == 0;
}

int saveResult(const char* path, int count, int index, int result) {
    if (index < 0 || index >= count) {
        FXT_LOG("item index error: %d\n", index);
        return -3;
    }
    if (access(kFxtDir, R_OK | W_OK) != 0) {
        FXT_LOG("Save fail: Directory access deny\n");
        return -1;
    }
    if (!exists(path) && initTestFile(path, count) != 0) {
        FXT_LOG("Save fail: init result file error\n");
        return -2;
    }
    if (updateTestItem(path, index, result) != 0) {
        FXT_LOG("Save fail: update result error\n");
        return -3;
    }
    return 0;
}

/// Cuts a line end (LF, CR LF) from the end of `text`.
void dropLineEnd(char* text) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) {
        text[--n] = '\0';
    }
}

int chgrpRadio(const char* path, const struct stat*, int, FTW*) {
    if (lchown(path, static_cast<uid_t>(-1), kRadioGid) != 0) {
        FXT_LOG("chgrp %s: %s", path, strerror(errno));
    }
    return 0;
}

int makeReadOnly(const char* path, const struct stat* st, int, FTW*) {
    if (!S_ISLNK(st->st_mode) && chmod(path, 0555) != 0) {
        FXT_LOG("chmod %s: %s", path, strerror(errno));
    }
    return 0;
}

}  // namespace

void fxt_sync_twice() {
    for (int i = 0; i < 2; ++i) {
        fxt_sleep_ms(50);
        sync();
    }
}

void fxt_make_read_only(const char* path) {
    nftw(path, makeReadOnly, 8, FTW_PHYS);
}

int updateTestItem(const char* path, int index, int result) {
    FILE* f = fopen(path, "r+e");
    if (f == nullptr) {
        return -1;
    }
    const char* value = "0";
    if (result == 1) {
        value = "1";
    } else if (result == 2) {
        printf("[TEST_RESULT] update item for TEST_FAIL\n");
        value = "2";
    } else {
        printf("[TEST_RESULT] update item for TEST_UNKNOWN\n");
    }
    const bool ok = fseek(f, 2L * index, SEEK_SET) == 0 && fputs(value, f) >= 0;
    const bool closed = fclose(f) == 0;
    FXT_LOG("write item [%d], result= %s\n", index, value);
    return ok && closed ? 0 : -2;
}

int initTestFile(const char* path, int count) {
    if (count < 0 || count >= 37) {
        FXT_LOG("test item error: %d\n", count);
        return -1;
    }
    FXT_LOG("initTestFile . path:%s; count: %d\n", path, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "0\n";
    }
    return common::replaceFile(path, text, 0644) == 0 ? 0 : -1;
}

int saveProductResult(int index, int result) {
    return saveResult(kProductFile, FXT_PRODUCT_ITEMS, index, result);
}

int saveStationResult(int index, int result) {
    return saveResult(kStationFile, FXT_STATION_ITEMS, index, result);
}

int readProductResult(int index) {
    if (index < 0 || index >= FXT_PRODUCT_ITEMS) {
        return -3;
    }
    if (access(kFxtDir, R_OK) != 0) {
        FXT_LOG("access folder(%s) failure. errorr: %d - %s", kFxtDir, errno, strerror(errno));
        return -1;
    }
    if (!exists(kProductFile)) {
        FXT_LOG("access file(%s) failure. errorr: %d - %s", kProductFile, errno, strerror(errno));
        if (initTestFile(kProductFile, FXT_PRODUCT_ITEMS) != 0) {
            FXT_LOG("initTestFile fail: init result file error\n");
            return -2;
        }
    }
    FILE* f = fopen(kProductFile, "re");
    if (f == nullptr) {
        return -1;
    }
    if (fseek(f, 2L * index, SEEK_SET) != 0) {
        FXT_LOG("call fseek failure. errorr: %d - %s", errno, strerror(errno));
        fclose(f);
        return -1;
    }
    const int c = fgetc(f);
    const bool failed = c == EOF && ferror(f) != 0;
    fclose(f);
    if (failed) {
        FXT_LOG("call fgets error. errorr: %d - %s", errno, strerror(errno));
        return -1;
    }
    const int value = c >= '0' && c <= '9' ? c - '0' : 0;
    FXT_LOG("itemIndex = %d, buf= %d\n", index, value);
    return value;
}

int fxt_write_text_file_synced(const char* path, const char* text) {
    FILE* f = fopen(path, "we");
    if (f == nullptr) {
        FXT_LOG("open(\"%s\") fail: %d - %s", path, errno, strerror(errno));
        return FXT_ERR_SYSCALL;
    }
    const bool written = fputs(text, f) >= 0;
    const bool closed = fclose(f) == 0;
    if (!written || !closed) {
        FXT_LOG("fputs fail: %d - %s", errno, strerror(errno));
        return FXT_ERR_SYSCALL;
    }
    fxt_sync_twice();
    return FXT_OK;
}

int fxt_write_pcba_sn(const char* text, const char* path) {
    if (text == nullptr || *text == '\0') {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    const int ret = fxt_write_text_file_synced(path, text);
    if (ret == 0) {
        FXT_LOG("write pcba-sn: %s", text);
    }
    return ret;
}

int fxt_read_data_from_file(char* out, size_t size, const char* path) {
    memset(out, 0, size);
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        return FXT_ERR_SYSCALL;
    }
    const bool ok = fgets(out, static_cast<int>(size), f) != nullptr;
    fclose(f);
    return ok ? FXT_OK : FXT_ERR_SYSCALL;
}

int fxt_read_pcba_sn(char* out, size_t size) {
    return fxt_read_data_from_file(out, size, kPcbaSnFile);
}

int handle_fxt_dfxt1_operation(int op, int* flag) {
    FXT_LOG("handle_fxt_dfxt1_operation op_type: %d.", op);
    *flag = 0;
    if (op == 0 || op == 1) {
        const char text[2] = {static_cast<char>('0' + op), '\0'};
        FXT_LOG("write content: %s", text);
        if (fxt_write_text_file_synced(kPermitFile, text) != 0) {
            FXT_LOG("write error to do-not-permit-handshake file.");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("Writed to file(%s) success.flag: %s.", kPermitFile, text);
        return FXT_OK;
    }
    if (op == 2) {
        char line[100];
        if (fxt_read_data_from_file(line, sizeof(line), kPermitFile) != 0) {
            FXT_LOG("readed failure from file(%s)..", kPermitFile);
            *flag = 1;
        } else {
            FXT_LOG("readed success from file(%s). flag: %s.", kPermitFile, line);
            *flag = atoi(line);
        }
        return FXT_OK;
    }
    FXT_LOG("unknown operation type: %u", static_cast<unsigned>(op));
    return FXT_ERR_INVALID;
}

const char* get_bt_addr_file() {
    if (exists(kBtFile)) {
        return kBtFile;
    }
    if (exists(kBtFallbackFile)) {
        return kBtFallbackFile;
    }
    FXT_LOG("neither %s nor %s can be accessed", kBtFile, kBtFallbackFile);
    return nullptr;
}

int fxt_make_folder(const char* path) {
    if (exists(path)) {
        FXT_LOG("fxt_make_folder: %s exist.\r\n", path);
        return FXT_OK;
    }
    FXT_LOG("fxt_make_folder: %s does not exist.\r\n", path);
    if (mkdir(path, 0777) != 0) {
        FXT_LOG("fxt_make_folder mkdir(%s) faild errno[%d] strerror[%s]", path, errno, strerror(errno));
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("fxt_make_folder mkdir(%s) successfully", path);
    nftw(path, chgrpRadio, 8, FTW_PHYS);
    if (chmod(path, 0766) != 0) {
        FXT_LOG("chmod %s: %s", path, strerror(errno));
    }
    return FXT_OK;
}

int fxt_read_wifi_address(char* out, size_t size) {
    memset(out, 0, size);
    FILE* f = fopen(kWifiFile, "re");
    if (f == nullptr) {
        FXT_LOG("open %s fail", kWifiFile);
        return FXT_ERR_FORMAT;
    }
    const bool ok = fgets(out, static_cast<int>(size), f) != nullptr;
    fclose(f);
    dropLineEnd(out);
    if (!ok || *out == '\0') {
        FXT_LOG("read fail");
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("wifi_addr_len: %zu", strlen(out));
    return FXT_OK;
}

int fxt_write_wifi_address(const char* address) {
    if (address == nullptr || *address == '\0') {
        return FXT_ERR_INVALID;
    }
    FILE* f = fopen(kWifiFile, "we");
    if (f == nullptr) {
        FXT_LOG("open %s fail", kWifiFile);
        return FXT_ERR_FORMAT;
    }
    const bool written = fprintf(f, "%s\n", address) > 0;
    const bool closed = fclose(f) == 0;
    if (!written || !closed) {
        FXT_SYSCALL_ERR("write");
        return FXT_ERR_SYSCALL;
    }
    FXT_LOG("write BT address: %s", address);
    fxt_sync_twice();
    return FXT_OK;
}

int fxt_write_wifi_to_nvram_file() {
    FXT_ENTER();
    std::string address;
    if (common::readFile(kWifiFile, address) != 0) {
        FXT_LOG("open  %s fail", kWifiFile);
        address.clear();
    }
    address = address.substr(0, address.find('\n') == std::string::npos ? address.size() : address.find('\n') + 1);
    if (address.empty()) {
        FXT_LOG("read  %s fail", kWifiFile);
    } else if (address.back() != '\n') {
        address += '\n';  // the macaddr line stays a line of its own
    }
    FXT_LOG("wifi_addr_fxt: %s", address.c_str());
    std::string tmpl;
    if (common::readFile(kNvramTemplate, tmpl) != 0) {
        FXT_LOG("%s does not exist, will try %s", kNvramTemplate, kNvramTemplate2);
        if (common::readFile(kNvramTemplate2, tmpl) != 0) {
            FXT_LOG("open  %s fail", kNvramTemplate2);
            return FXT_ERR_FORMAT;
        }
    }
    std::string out;
    bool replaced = false;
    size_t at = 0;
    while (at < tmpl.size()) {
        const size_t nl = tmpl.find('\n', at);
        const size_t end = nl == std::string::npos ? tmpl.size() : nl + 1;
        const std::string line = tmpl.substr(at, end - at);
        at = end;
        const size_t first = line.find_first_not_of(" \t");
        if (!address.empty() && line[0] != '#' && first != std::string::npos &&
            line.compare(first, 8, "macaddr=") == 0) {
            FXT_LOG("wifi_addr_nvram: %s", line.c_str());
            out += "macaddr=" + address;
            replaced = true;
        } else {
            out += line;
        }
    }
    if (!replaced && !address.empty()) {
        if (!out.empty() && out.back() != '\n') {
            out += '\n';
        }
        out += "macaddr=" + address;
        FXT_LOG("new wifi_addr_nvram: %s", address.c_str());
    }
    if (common::replaceFile(kNvramOut, out, 0666) != 0) {
        FXT_LOG("open  %s fail", kNvramOut);
        return FXT_ERR_FORMAT;
    }
    fxt_sync_twice();
    if (chmod(kNvramOut, 0666) == 0) {
        FXT_LOG("fchmod  %s successfully", kNvramOut);
    } else {
        FXT_LOG("fchmod  %s failed, %s", kNvramOut, strerror(errno));
    }
    return FXT_OK;
}

int fxt_modem_write_pc_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int number = fxt_msg_get_int(fxt_req(request), 39);
    const int result = fxt_msg_get_int(fxt_req(request), 36);
    FXT_LOG("fxt_modem_write_pc_test_result station_num=%d,station_result=%d", number, result);
    if (saveStationResult(number, result) == 0) {
        FXT_LOG("write fxt_result success fxt station_num: %d, station_result: %d.\n", number, result);
    } else {
        FXT_LOG("[%s:L%d] write fail fxt station_num: %d, station_result: %d\n", __func__, __LINE__, number, result);
    }
    return FXT_ERR_NOT_HANDLED;  // the modem records it too
}

int fxt_handle_adb_serial_no(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    const int op = fxt_msg_get_int(msg, 160);
    if (op < 0 || op >= 2) {
        FXT_LOG("unknown operation: %d", op);
        return FXT_ERR_INVALID;
    }
    char serial[100] = {};
    if (op == 0) {
        FILE* f = fopen(kUsbSerialFile, "re");
        if (f == nullptr) {
            FXT_LOG("fopen error");
            return FXT_ERR_FORMAT;
        }
        const int n = fscanf(f, "%99s", serial);
        fclose(f);
        if (n != 1) {
            FXT_LOG("fscanf error");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("read adb serial no. ok, it is : %s", serial);
        fxt_msg_init(answer, 192);
        fxt_msg_add_string(answer, 161, serial);
    } else {
        const int len = fxt_msg_get_int(msg, 162);
        if (len < 1 || len > 99) {
            FXT_LOG("Invalid adb serial number length!");
            return FXT_ERR_FORMAT;
        }
        fxt_msg_get_string(msg, 161, serial, static_cast<size_t>(len) + 1);
        if (fxt_write_text_file_synced(kUsbSerialFile, serial) != 0) {
            FXT_LOG("fprintf error");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("write adb serial no.[%s] ok", serial);
        fxt_msg_init(answer, 192);
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_handle_board_pcba_ctrl(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const auto msg = fxt_req(request);
    uint8_t op = 0;
    fxt_msg_get_bytes(msg, 190, &op, 1);
    FXT_LOG("pcba op-type: %d.", op);
    char sn[30] = {};
    if (op == 1) {
        if (fxt_read_pcba_sn(sn, sizeof(sn)) != 0) {
            FXT_LOG("read error.");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("readed pcba-sn: %s.", sn);
        fxt_msg_init(answer, 194);
        fxt_msg_add_string(answer, 191, sn);
    } else if (op == 2) {
        fxt_msg_get_string(msg, 191, sn, sizeof(sn));
        FXT_LOG("getted pcba-sn: %s.", sn);
        if (fxt_write_pcba_sn(sn, kPcbaSnFile) != 0) {
            FXT_LOG("write error.");
            return FXT_ERR_FORMAT;
        }
        FXT_LOG("Writed to file success.pcba-sn: %s.", sn);
        fxt_msg_init(answer, 194);
    } else {
        FXT_LOG("unknown operation type: %u", op);
        return FXT_ERR_INVALID;
    }
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_handle_not_permit_handshake(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    int flag = 0;
    const int ret = handle_fxt_dfxt1_operation(0, &flag);
    return ret != 0 ? ret : fxt_handle_send_rsp_ok(source, answer, 220);
}

int fxt_handle_dfxt1_cmd(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    if (fxt_no_cp != 0) {
        FXT_WARN("no CP.");
        return FXT_ERR_NO_CP;
    }
    const int op = fxt_msg_get_int(fxt_req(request), 192);
    FXT_LOG("fxt_handle_dfxt1_cmd op_type:%d", op);
    int flag = 0;
    const int ret = handle_fxt_dfxt1_operation(op, &flag);
    FXT_LOG("fxt_handle_dfxt1_cmd op_type:%d; flag:%d; ret_val:%d.", op, flag, ret);
    if (ret != 0) {
        return fxt_handle_send_rsp_err(source, answer, 220, FXT_RESULT_MODEM_ERROR);
    }
    return fxt_handle_send_rsp_value(source, answer, 220, 192, flag);
}

int fxt_item_read_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int number = fxt_msg_get_int(fxt_req(request), 39);
    const int value = readProductResult(number);
    FXT_LOG("fxt_item_read_test_result station_num[%d] station_result[%d]", number, value);
    FXT_LOG("fxt_item_read_test_result read_item ret_val[%d]", value);
    if (value < 0 || value > 2) {
        return fxt_handle_send_rsp_err(source, answer, 229, FXT_RESULT_MODEM_ERROR);
    }
    fxt_msg_init(answer, 229);
    fxt_msg_add_int(answer, 39, number);
    fxt_msg_add_int(answer, 36, value);
    fxt_msg_add_int(answer, 1, 0);
    return fxt_handle_send_msg(source, answer);
}

int fxt_item_write_test_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    const int number = fxt_msg_get_int(fxt_req(request), 39);
    const int result = fxt_msg_get_int(fxt_req(request), 36);
    FXT_LOG("fxt_item_write_test_result station_num[%d] station_result[%d]", number, result);
    // Items are numbered from 1: item 0 has no line, and must not land on the first one.
    if (number < 1 || saveProductResult(number - 1, result) != 0) {
        printf("[%s:L%d] write fail station_num: %d, station_result: %d\n", __func__, __LINE__, number, result);
        return fxt_handle_send_rsp_err(source, answer, 231, FXT_RESULT_MODEM_ERROR);
    }
    return fxt_handle_send_rsp_ok(source, answer, 231);
}
