#include "fxt_cfg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fxt_log.h"
#include "fxt_msg.h"
#include "qv_pex_pub/pub_cfg.h"

fxt_cfg_st g_fxt_cfg{};

namespace {

constexpr long kDefaultBaudrate = 115200;

enum class Kind { Text, Int, Long };

struct Key {
    const char* name;
    Kind kind;
    size_t offset;
    size_t size;
};

#define TEXT_KEY(name, field) \
    { name, Kind::Text, offsetof(fxt_cfg_st, field), sizeof(fxt_cfg_st::field) }
#define NUM_KEY(name, kind, field) \
    { name, kind, offsetof(fxt_cfg_st, field), 0 }

const Key kKeys[] = {
    TEXT_KEY("qv.tty.pc", m_tty_pc_a),
    TEXT_KEY("qv.tty.app", m_tty_app_a),
    TEXT_KEY("qv.tty.modem", m_tty_modem_a),
    TEXT_KEY("qv.tty.at.mux", m_tty_at_mux_a),
    TEXT_KEY("qv.audio.file", m_audio_file_a),
    NUM_KEY("qv.audio.sample.rate", Kind::Int, m_audio_sample_rate),
    NUM_KEY("qv.audio.format", Kind::Int, m_audio_format),
    NUM_KEY("qv.audio.frame.count", Kind::Long, m_audio_frame_count),
    TEXT_KEY("qv.mode.file", m_mode_file_a),
    NUM_KEY("qv.modem.uart.at.default.baudrate", Kind::Long, m_modem_uart_at_baudrate),
    NUM_KEY("qv.modem.uart.fxt.default.baudrate", Kind::Long, m_modem_uart_fxt_baudrate),
};

void store(fxt_cfg_st& cfg, const Key& key, const char* value) {
    auto* field = reinterpret_cast<char*>(&cfg) + key.offset;
    switch (key.kind) {
        case Kind::Text:
            snprintf(field, key.size, "%s", value);
            FXT_LOG("[cfg]%s = %s", key.name, field);
            break;
        case Kind::Int: {
            const int v = static_cast<int>(strtol(value, nullptr, 10));
            memcpy(field, &v, sizeof(v));
            FXT_LOG("[cfg]%s = %d", key.name, v);
            break;
        }
        case Kind::Long: {
            const long v = strtol(value, nullptr, 10);
            memcpy(field, &v, sizeof(v));
            FXT_LOG("[cfg]%s = %ld", key.name, v);
            break;
        }
    }
}

}  // namespace

int fxt_cfg_init(const char* path) {
    g_fxt_cfg = {};
    g_fxt_cfg.m_modem_uart_at_baudrate = kDefaultBaudrate;
    g_fxt_cfg.m_modem_uart_fxt_baudrate = kDefaultBaudrate;
    if (path == nullptr || *path == '\0') {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        FXT_SYSCALL_ERR("fopen");
        FXT_LOG("fail to open file: %s", path);
        return FXT_ERR_SYSCALL;
    }
    char line[100];
    int eof = 0;
    while (eof == 0) {
        size_t len = 0;
        if (pub_cfg_get_line(f, line, sizeof(line), &len, &eof) != 0) {
            break;
        }
        char* key = nullptr;
        char* value = nullptr;
        if (pub_cfg_get_param_and_value(line, &key, &value) != 0 || *key == '\0' || *value == '\0') {
            continue;
        }
        for (const Key& k : kKeys) {
            if (strcmp(key, k.name) == 0) {
                store(g_fxt_cfg, k, value);
            }
        }
    }
    fclose(f);
    return FXT_OK;
}
