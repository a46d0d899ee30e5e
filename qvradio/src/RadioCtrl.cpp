/*
 * Links the AT channel to a table of callbacks. radioctrl_setup opens the channel with
 * unsolicited_handler as its report callback and then publishes the table; from there the handler
 * parses each report and calls the matching entry. Device-information text is also kept, under its
 * own lock, for the id query in RadioIds.cpp.
 */
#include <cutils/properties.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "DeviceInfo.h"

#include "qvradio/radioctrl.h"

#define LOG_TAG "qv-pex-lmc"
#include <log/log.h>

int g_device_type = 9;

namespace {

// Only the pointer is kept, so the caller's table must stay alive until it is replaced or
// released.
std::atomic<const radioctrl_callbacks*> gTable{nullptr};

std::mutex gDeviceInfoLock;
// Counts arrivals, so a query can tell a fresh line from an old one even when the text is the
// same.
uint64_t gDeviceInfoCount = 0;
std::string gDeviceInfo;

// strtol skips leading blanks, so " 1" gives 1; text without a number gives 0.
int firstNumber(const char* text) {
    return static_cast<int>(strtol(text, nullptr, 10));
}

/// The two numbers of "priority,state".
void twoNumbers(const char* text, int& first, int& second) {
    char* end = nullptr;
    first = static_cast<int>(strtol(text, &end, 10));
    // " 2,1" gives 2 and 1; without a comma right after the first number the second is 0.
    second = *end == ',' ? firstNumber(end + 1) : 0;
}

// The unit's end of the link is the property that init sets from the board; the modem's own AOCN type only
// follows it once the setting service has programmed it, which may be after this program started.
void learnDeviceType() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get("ril.qv.qvmodule.device.type", value, "9");
    g_device_type = value[0] == '0' || value[0] == '1' ? value[0] - '0' : 9;
}

}  // namespace

namespace qvradio {

void keepDeviceInfo(const char* text) {
    std::lock_guard<std::mutex> guard(gDeviceInfoLock);
    gDeviceInfo = text;
    ++gDeviceInfoCount;
}

uint64_t deviceInfoCount() {
    std::lock_guard<std::mutex> guard(gDeviceInfoLock);
    return gDeviceInfoCount;
}

std::string lastDeviceInfo() {
    std::lock_guard<std::mutex> guard(gDeviceInfoLock);
    return gDeviceInfo;
}

}  // namespace qvradio

int unsolicited_handler(int event, const char* text, at_channel_ctx* /*context*/) {
    // Comes before the table check, so the line is kept even while no table is set.
    if (event == AT_URC_DEVICE_INFO) {
        qvradio::keepDeviceInfo(text);
    }
    const radioctrl_callbacks* table = gTable.load();
    if (table == nullptr) {
        return -1;
    }
    // The radio id is kept out of the log.
    ALOGD("unsolicited_handler: cmd:%d, data:%s", event, event == AT_URC_DEVICE_INFO ? "(radio id)" : text);
    int priority = 0;
    int state = 0;
    switch (event) {
        case AT_URC_EXCEPTION_INFO:
            if (table->onExceptInfo != nullptr) {
                table->onExceptInfo(1);
            }
            break;
        case AT_URC_ACCESS_STATE:
            if (table->onAccessState != nullptr) {
                table->onAccessState(firstNumber(text));
            }
            break;
        case AT_URC_SYNC_STATE:
            if (table->onSyncState != nullptr) {
                table->onSyncState(firstNumber(text));
            }
            break;
        case AT_URC_DATA_BEARER:
            if (table->onDataBearState != nullptr) {
                twoNumbers(text, priority, state);
                table->onDataBearState(priority, state);
            }
            break;
        case AT_URC_MAX_POWER:
            if (table->onMaxPowerState != nullptr) {
                table->onMaxPowerState(firstNumber(text));
            }
            break;
        case AT_URC_RADIO_PARAMS:
            if (table->onRadioParameter != nullptr) {
                table->onRadioParameter(text);
            }
            break;
        default:
            break;
    }
    return 0;
}

int radioctrl_setup(const char* path, const radioctrl_callbacks* table, int stopFd) {
    ALOGI("enter radioctrl_setup.");
    // When the channel is already open, at_init returns 0 and keeps its callback, so a second
    // setup only swaps the table.
    if (at_init(path, unsolicited_handler, stopFd) != 0) {
        return -1;
    }
    learnDeviceType();
    gTable = table;
    return 0;
}

int radioctrl_release_ex() {
    // Channel first, table second: a report handled during the shutdown still finds its table.
    at_deinit();
    gTable = nullptr;
    return 0;
}

int radioctrl_release() {
    return radioctrl_release_ex();
}

int son_backups_nvram_data() {
    ALOGI("son_backups_nvram_data: the modem keeps its NVRAM, nothing to back up");
    return 0;
}

int power_off(int stopFd) {
    int ok = 0;
    // The return value is not needed: a refusal and a missing answer both leave ok at something
    // other than 1, which gives -1.
    send_at_sync_ok("AT+CFUN=0\r\n", &ok, stopFd);
    return ok == 1 ? 0 : -1;
}
