#include "FrequencyTable.h"

#include <charconv>

namespace thermal {

std::vector<int32_t> parseFrequencies(std::string_view text) {
    std::vector<int32_t> table;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (table.size() < kMaxFrequencies) {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n')) {
            ++p;
        }
        int32_t value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc{} || value == 0) {
            break;
        }
        table.push_back(value);
        p = next;
    }
    return table;
}

}  // namespace thermal
