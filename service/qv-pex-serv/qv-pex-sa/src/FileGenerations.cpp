#include "FileGenerations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SaLog.h"

namespace sa {

namespace {

std::string generation(const std::string& path, int number) {
    return path + "." + std::to_string(number);
}

void removeIfPresent(const std::string& path) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        SA_LOG("remove(%s) errno[%d-%s]", path.c_str(), errno, strerror(errno));
    }
}

void renameIfPresent(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
        SA_LOG("rename(%s, %s) errno[%d-%s]", from.c_str(), to.c_str(), errno, strerror(errno));
    }
}

}  // namespace

void rotateGenerations(const std::string& path, int keep) {
    if (keep < 1) {
        removeIfPresent(path);
        return;
    }
    removeIfPresent(generation(path, keep));
    for (int i = keep; i >= 2; --i) {
        renameIfPresent(generation(path, i - 1), generation(path, i));
    }
    renameIfPresent(path, generation(path, 1));
}

}  // namespace sa
