#pragma once
// The comma-separated fields of a setting's value, as the modem reads and reports them. A comma inside double
// quotes belongs to its text (a password may hold one).

#include <string>
#include <string_view>
#include <vector>

namespace modem_sim {

inline std::vector<std::string> splitFields(std::string_view value) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : value) {
        if (c == ',' && !quoted) {
            fields.emplace_back();
            continue;
        }
        quoted ^= c == '"';
        fields.back().push_back(c);
    }
    return fields;
}

inline std::string joinFields(const std::vector<std::string>& fields) {
    std::string value;
    for (size_t i = 0; i < fields.size(); ++i) {
        value += (i == 0 ? "" : ",") + fields[i];
    }
    return value;
}

/// What a set form leaves: the fields it gives replace those at their place, an empty or missing one leaves
/// its field as it was ("AT^DRPC=,3" keeps the frequency, "AT^DACS=1" the access state).
inline std::string mergeFields(std::string_view current, std::string_view given) {
    std::vector<std::string> fields = splitFields(current);
    const std::vector<std::string> changes = splitFields(given);
    if (fields.size() < changes.size()) {
        fields.resize(changes.size());
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].empty()) {
            fields[i] = changes[i];
        }
    }
    return joinFields(fields);
}

}  // namespace modem_sim
