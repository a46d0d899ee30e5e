#include "qv_pex_pub/pub_cfg.h"

#include <cstring>

#include "pub_log.h"
#include "qv_pex_pub/pub_status.h"

using namespace qv_pex_pub;

int pub_cfg_get_line(FILE* stream, char* buffer, size_t size, size_t* length, int* eof) {
    if (stream == nullptr || buffer == nullptr || length == nullptr || eof == nullptr || size == 0) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    *length = 0;
    *eof = 0;
    memset(buffer, 0, size);
    size_t kept = 0;
    for (;;) {
        const int c = fgetc(stream);
        if (c == EOF) {
            *eof = 1;
            break;
        }
        if (c == '\n') {
            break;
        }
        if (kept + 1 < size) {
            buffer[kept++] = static_cast<char>(c);
        }
    }
    size_t len = strlen(buffer);
    while (len > 0 && buffer[len - 1] == '\r') {
        buffer[--len] = '\0';
    }
    *length = len;
    return PUB_OK;
}

int pub_cfg_get_param_and_value(char* line, char** key, char** value) {
    if (line == nullptr || key == nullptr || value == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    char* start = line;
    while (*start == ' ') {
        ++start;
    }
    if (*start == '#') {
        return PUB_ERR_NOT_HANDLED;
    }
    char* equals = strchr(start, '=');
    if (equals == nullptr) {
        return PUB_ERR_NOT_HANDLED;
    }
    *equals = '\0';
    for (char* p = equals; p > start && p[-1] == ' '; --p) {
        p[-1] = '\0';
    }
    char* val = equals + 1;
    while (*val == ' ') {
        ++val;
    }
    for (size_t n = strlen(val); n > 0 && val[n - 1] == ' '; --n) {
        val[n - 1] = '\0';
    }
    *key = start;
    *value = val;
    return PUB_OK;
}
