#include "runtime/Clock.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "runtime/Options.h"

int get_running_time_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t us = static_cast<uint64_t>(now.tv_sec) * 1000000ULL + static_cast<uint64_t>(now.tv_nsec) / 1000U;
    return static_cast<int>(static_cast<uint32_t>(us));
}

int get_running_time() {
    return get_running_time_us() / 1000;
}

calendar_t* get_calendar_time(calendar_t* cal) {
    if (cal == nullptr) {
        return nullptr;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    cal->year = local.tm_year + 1900;
    cal->mon = local.tm_mon + 1;
    cal->day = local.tm_mday;
    cal->hour = local.tm_hour;
    cal->min = local.tm_min;
    cal->sec = local.tm_sec;
    if (!runtime::options().calendarMicroseconds) {
        // The daemon's stamps end at the seconds; usec keeps whatever the caller had in it.
        snprintf(cal->str, sizeof(cal->str), "%02d-%02d %02d:%02d:%02d", cal->mon, cal->day, cal->hour, cal->min,
                 cal->sec);
        return cal;
    }
    cal->usec = static_cast<int>(now.tv_nsec / 1000);
    snprintf(cal->str, sizeof(cal->str), "%02d-%02d %02d:%02d:%02d.%06d", cal->mon, cal->day, cal->hour, cal->min,
             cal->sec, cal->usec);
    return cal;
}
