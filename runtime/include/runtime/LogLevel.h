#pragma once
// Severity of a log line. A line is written when its level is at most the current level.

enum LogLevel : int {
    LOG_LEVEL_OFF = 0,
    LOG_LEVEL_ERR = 1,
    LOG_LEVEL_WAR = 2,
    LOG_LEVEL_INF = 3,
    LOG_LEVEL_DBG = 4,
    LOG_LEVEL_VER = 5,
    LOG_LEVEL_MAX = 6,
};
