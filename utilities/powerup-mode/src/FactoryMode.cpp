#include "FactoryMode.h"

#include <string_view>

namespace powerup {
namespace {

struct ModeValue {
    std::string_view mode;
    const char* value;
};

constexpr ModeValue kModes[] = {
    {"fxt1", "1"},
    {"fxt3", "3"},
    {"normal", "0"},
};

std::string_view firstWord(std::string_view text) {
    const size_t end = text.find_first_of(" \t\r\n");
    return text.substr(0, end);
}

}  // namespace

std::optional<std::string> factoryModeValue(const std::optional<std::string>& bootModeText) {
    if (!bootModeText) {
        return "0";
    }
    const std::string_view mode = firstWord(*bootModeText);
    for (const ModeValue& entry : kModes) {
        if (mode == entry.mode) {
            return entry.value;
        }
    }
    return std::nullopt;
}

bool isFactoryTest1(const std::optional<std::string>& bootModeText) {
    return bootModeText && bootModeText->starts_with("fxt1");
}

}  // namespace powerup
