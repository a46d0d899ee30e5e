#define LOG_TAG "kvl_daemon"

#include "KarvelConfig.h"

#include <log/log.h>

#include "common/FileIo.h"
#include "common/KeyValue.h"

namespace usb_provision {

KarvelConfig parseConfig(std::string_view text) {
    KarvelConfig config;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (const auto split = common::splitKeyValue(line, common::KeyValueTrim::kCarriageReturn)) {
            config.emplace(std::string(split->first), std::string(split->second));  // keeps the first
        }
    }
    return config;
}

void readConfigFile(const std::string& path, KarvelConfig& config) {
    config.clear();
    std::string text;
    if (const int ret = common::readRegularFile(path, text, kConfigLimit); ret != 0) {
        ALOGE("Cannot open config file\n");
        ALOGE("%s %s; refused\n", path.c_str(), common::regularFileRefusal(ret).c_str());
        return;
    }
    config = parseConfig(text);
}

}  // namespace usb_provision
