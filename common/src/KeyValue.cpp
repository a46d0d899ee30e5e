#include "common/KeyValue.h"

namespace common {
namespace {

std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> splitKeyValue(std::string_view line, KeyValueTrim trim) {
    if (trim == KeyValueTrim::kBlanks) {
        line = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    }
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (trim == KeyValueTrim::kBlanks) {
        return std::pair{trimBlanks(key), trimBlanks(value)};
    }
    if (!value.empty() && value.back() == '\r') {
        value.remove_suffix(1);
    }
    return std::pair{key, value};
}

}  // namespace common
