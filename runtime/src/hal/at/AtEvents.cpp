// Unsolicited reports of the modem: each recognised line becomes an event_t for the owner's callback, delivered on
// the AT reader thread in the order of the lines.

#include <cstring>

#include "hal/at/HwAtPriv.h"
#include "runtime/Log.h"

namespace runtime::at {
namespace {

using Deliver = void (*)(priv_data_t* priv, event_t& event, const char* rest);

void notify(priv_data_t* priv, event_t& event) {
    const hw_at_event_cb_fp cb = priv->at_event_cb.load(std::memory_order_acquire);
    if (cb != nullptr) {
        cb(event.raw, priv->p_at_event_cb_ctx.load());
    }
}

void parseState(priv_data_t* priv, event_t& event, const char* rest) {
    // The three state records keep their flag at the same place.
    event.access.state = toInt(rest) != 0;
    notify(priv, event);
}

void parseBearer(priv_data_t* priv, event_t& event, const char* rest) {
    if (*rest == '\0') {
        LOGW("Failed to parse and split returning string!ret:0x%x", static_cast<unsigned>(-6));
        return;
    }
    Values values;
    const int count = splitValues(rest, values);
    if (count != 2) {
        LOGW("Expect 2 returning values but got %d ones!", count);
        return;
    }
    event.bearer.data_priority = toInt(values[0]);
    event.bearer.state = toInt(values[1]) != 0;
    notify(priv, event);
}

void parseRadio(priv_data_t* priv, event_t& event, const char* rest) {
    static constexpr char kTag[] = "^DRPRI:";
    Values values;
    // One line may hold several groups, each after its own tag.
    for (const char* group = rest; group != nullptr;) {
        const char* next = strstr(group, kTag);
        char text[256] = {};
        const size_t n = next != nullptr ? static_cast<size_t>(next - group) : strlen(group);
        memcpy(text, group, n < sizeof(text) - 1 ? n : sizeof(text) - 1);
        const int count = splitValues(text, values);
        if (count != 16 && count != 19) {
            LOGW("Expect 16/19 returning values but got %d ones!", count);
            return;
        }
        if (const int ret = check_and_parse_radio_params(values, count, &event.radio.params); ret != 0) {
            LOGW("Failed to check and parse radio params!ret:0x%x", static_cast<unsigned>(ret));
            return;
        }
        notify(priv, event);
        group = next != nullptr ? next + sizeof(kTag) - 1 : nullptr;
    }
}

struct Report {
    const char* tag;
    int id;
    Deliver deliver;
};

constexpr Report kReports[] = {
    {"^DACSI:", AT_EVENT_ACCESS_STATE, parseState},           {"^DSYSI:", AT_EVENT_SYNC_STATE, parseState},
    {"^DPDBSI:", AT_EVENT_PS_BEARER_DATA_STATE, parseBearer}, {"^DMPRI:", AT_EVENT_MAX_POWER_STATE, parseState},
    {"^DRPRI:", AT_EVENT_RADIO_PARAMS, parseRadio},
};

struct RadioField {
    int radio_params_t::*field;
    bool quoted;
};

// In the order the modem reports them.
constexpr RadioField kRadioFields[] = {
    {&radio_params_t::ant_idx, false},
    {&radio_params_t::earfcn, false},
    {&radio_params_t::cell_id, false},
    {&radio_params_t::rssi, true},
    {&radio_params_t::pathloss, false},
    {&radio_params_t::rsrp, true},
    {&radio_params_t::rsrq, true},
    {&radio_params_t::snr, true},
    {&radio_params_t::distance, false},
    {&radio_params_t::tx_power, true},
    {&radio_params_t::dl_throughput_total_tbs, false},
    {&radio_params_t::ul_throughput_total_tbs, false},
    {&radio_params_t::dlsch_tb_error_per, false},
    {&radio_params_t::mcs, false},
    {&radio_params_t::rb_num, false},
    {&radio_params_t::wide_cqi, false},
    {&radio_params_t::max_snr, true},
    {&radio_params_t::min_snr, true},
    {&radio_params_t::dlsch_tb_error_per_total, false},
};

}  // namespace

int check_and_parse_radio_params(Values& values, int ret_num, radio_params_t* p_params) {
    const int antenna = toInt(values[0]);
    if (antenna != 1 && antenna != 2) {
        LOGW("Got an invalid ant index %s!", values[0]);
        return -2;
    }
    for (int i = 0; i < 19; ++i) {
        const RadioField& f = kRadioFields[i];
        if (i >= ret_num) {
            p_params->*f.field = INVALID_LONG_VALUE;
        } else {
            p_params->*f.field = f.quoted ? quotedToInt(values[i]) : toInt(values[i]);
        }
    }
    return 0;
}

void parse_and_notify_event(const char* p_recv_buf, void* p_context) {
    auto* priv = static_cast<priv_data_t*>(p_context);
    if (p_recv_buf == nullptr || priv == nullptr || priv->at_event_cb.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    for (const Report& report : kReports) {
        if (const char* found = strstr(p_recv_buf, report.tag); found != nullptr) {
            event_t event{};
            event.header.event_id = report.id;
            report.deliver(priv, event, found + strlen(report.tag));
            return;
        }
    }
}

}  // namespace runtime::at
