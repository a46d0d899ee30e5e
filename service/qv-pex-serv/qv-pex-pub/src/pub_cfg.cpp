#include "qv_pex_pub/pub_cfg.h"

#include <cstring>

#include "common/KeyValue.h"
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
    const auto split = common::splitKeyValue(line, common::KeyValueTrim::kBlanks);
    if (!split) {
        return PUB_ERR_NOT_HANDLED;
    }
    // The parts become C strings in place: each ends at or before the '=' or the line's end.
    char* const equals = strchr(line, '=');
    char* const end = line + strlen(line);
    const auto terminate = [line](std::string_view part, char* empty) {
        if (part.empty()) {
            *empty = '\0';
            return empty;
        }
        char* begin = line + (part.data() - line);
        begin[part.size()] = '\0';
        return begin;
    };
    *key = terminate(split->first, equals);
    *value = terminate(split->second, end);
    return PUB_OK;
}
