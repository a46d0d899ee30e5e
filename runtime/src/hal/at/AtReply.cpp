#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/AtLogMask.h"
#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"

namespace runtime::at {

priv_data_t* privOf(hw_at_t* handle) {
    return handle == nullptr ? nullptr : static_cast<priv_data_t*>(handle->priv_data);
}

namespace {

int send(priv_data_t* priv, AtLine& line, const char* handler, char* reply, unsigned size) {
    if (!line.finish()) {
        return -2;
    }
    const int ret = priv->p_at_rdwr->send_cmd(priv->p_at_rdwr, line.text(), reply, size);
    if (ret != 0) {
        LOGW("Failed to call at_rdwr:send_cmd!ret:0x%x", static_cast<unsigned>(ret));
        LOGW("Failed to call %s!ret:0x%x", handler, static_cast<unsigned>(ret));
    }
    return ret;
}

}  // namespace

int sendSetting(priv_data_t* priv, AtLine& line, const char* handler) {
    char reply[8] = {};
    return send(priv, line, handler, reply, sizeof(reply));
}

int sendQuery(priv_data_t* priv, AtLine& line, const char* keywords, const char* handler, char* reply, unsigned size) {
    memset(reply, 0, size);
    strncpy(reply, keywords, size - 1);
    return send(priv, line, handler, reply, size);
}

int splitValues(const char* text, Values& values) {
    int count = 0;
    const char* p = text;
    while (count < MAX_AT_RET_NUM) {
        const size_t n = strcspn(p, ",\r\n");
        const size_t kept = n < 255 ? n : 255;
        memcpy(values[count], p, kept);
        values[count][kept] = '\0';
        ++count;
        if (p[n] != ',') {
            break;
        }
        p += n + 1;
    }
    return count;
}

int splitReply(const char* reply, const char* header, Values& values) {
    const char* found = strstr(reply, header);
    if (found == nullptr) {
        LOGW("%s not found in %s!", header, common::maskAtText(reply).c_str());
        LOGW("Failed to parse and split returning string!ret:0x%x", static_cast<unsigned>(-6));
        return -6;
    }
    const char* rest = found + strlen(header);
    if (*rest == '\0' || *rest == '\n' || *rest == '\r') {
        LOGW("Failed to parse and split returning string!ret:0x%x", static_cast<unsigned>(-6));
        return -6;
    }
    return splitValues(rest, values);
}

int toInt(const char* value) {
    const char* p = value;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    const long long parsed = strtoll(p, nullptr, 10);
    if (parsed > INT_MAX) {
        return INT_MAX;
    }
    return parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
}

int quotedToInt(const char* value) {
    const char* quote = strchr(value, '"');
    if (strlen(value) <= 1 || quote == nullptr || quote[1] == '\0') {
        return INVALID_LONG_VALUE;
    }
    return toInt(quote + 1);
}

bool unquote(const char* value, char* out, size_t size) {
    const char* start = value;
    size_t n = strlen(value);
    if (const char* quote = strchr(value, '"'); quote != nullptr) {
        start = quote + 1;
        const char* end = strchr(start, '"');
        n = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
    }
    if (n + 1 > size) {
        return false;
    }
    memcpy(out, start, n);
    out[n] = '\0';
    return true;
}

}  // namespace runtime::at
