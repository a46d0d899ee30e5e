#include "OtaPackage.h"

#define LOG_TAG "marivold_uav_ota"
#include <dirent.h>
#include <log/log.h>
#include <unistd.h>

#include <memory>

namespace ota {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

/// The first entry other than "." and "..", or an empty name.
std::string firstEntry(DIR* dir) {
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            return std::string(name);
        }
    }
    return {};
}

}  // namespace

std::string packagePrefix(std::string_view functions) {
    return std::string(kOtaFolder) + "/" + std::string(functions);
}

std::string findPackage() {
    const Dir dir(::opendir(kOtaFolder));
    if (!dir) {
        ALOGI("Couldn't open %s\n", kOtaFolder);
        return {};
    }
    const std::string name = firstEntry(dir.get());
    if (name.empty()) {
        return {};
    }
    const std::string path = packagePrefix(name);
    ALOGI("The ota file path is %s", path.c_str());
    if (path.size() > kPackagePathMax) {
        ALOGI("The ota file path is longer than %zu characters", kPackagePathMax);
        return {};
    }
    if (name.find('\n') != std::string::npos) {
        ALOGI("The ota file name holds a line feed");
        return {};
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return {};
    }
    ALOGI("now in access the file function");
    return path;
}

}  // namespace ota
