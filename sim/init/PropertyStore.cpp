#include "PropertyStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/FileIo.h"

namespace init {

property::Status PropertyStore::set(std::string_view name, std::string_view value) {
    if (!property::validName(name)) {
        return property::Status::BadName;
    }
    if (!property::validValue(value)) {
        return property::Status::ValueTooLong;
    }
    auto it = mValues.find(name);
    if (name.starts_with("ro.") && it != mValues.end()) {
        return property::Status::ReadOnly;
    }
    if (name.starts_with("persist.")) {
        ::mkdir(mPersistDir.c_str(), 0700);
        if (common::replaceFile(mPersistDir + "/" + std::string(name), value, 0600) != 0) {
            return property::Status::Failed;
        }
    }
    if (it == mValues.end()) {
        mValues.emplace(std::string(name), std::string(value));
    } else {
        it->second = value;
    }
    return property::Status::Ok;
}

const std::string* PropertyStore::get(std::string_view name) const {
    auto it = mValues.find(name);
    return it == mValues.end() ? nullptr : &it->second;
}

void PropertyStore::loadDefaults(const std::string& path, const std::function<void(const std::string&)>& complain) {
    std::string text;
    if (common::readFile(path, text) != 0) {
        return;
    }
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        const property::Status status =
            eq == std::string_view::npos ? property::Status::BadRequest : set(line.substr(0, eq), line.substr(eq + 1));
        if (status != property::Status::Ok) {
            complain(path + ":" + std::to_string(lineNo) + ": " + property::statusText(status) + ": " +
                     std::string(line));
        }
    }
}

void PropertyStore::loadPersistent(const std::function<void(const std::string&)>& complain) {
    DIR* dir = ::opendir(mPersistDir.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with("persist.")) {
            continue;
        }
        std::string value;
        if (common::readFile(mPersistDir + "/" + name, value) != 0 || !property::validName(name) ||
            !property::validValue(value)) {
            complain("ignoring the stored property " + mPersistDir + "/" + name);
            continue;
        }
        mValues[name] = value;
    }
    ::closedir(dir);
}

}  // namespace init
