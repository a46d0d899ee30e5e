#include "KeptSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Fields.h"
#include "common/FileIo.h"

namespace modem_sim {

namespace {

struct Item {
    const char* name;  ///< as the file names it
    const char* word;  ///< the setting
    int field;         ///< the field of the setting's value that is kept, -1 for the whole value
};
constexpr Item kItems[] = {
    {"device-type", "^DAOCNDI", 1},  // the id is the modem's own and the band bitmap its working choice
    {"access-password", "^DAPI", -1},
    {"stored-radio-params", "^DRPS", -1},
};

std::string keptPart(const Item& item, const std::string& value) {
    if (item.field < 0) {
        return value;
    }
    const std::vector<std::string> fields = splitFields(value);
    return static_cast<size_t>(item.field) < fields.size() ? fields[static_cast<size_t>(item.field)] : "";
}

void setKeptPart(const Item& item, std::string& value, const std::string& kept) {
    if (item.field < 0) {
        value = kept;
        return;
    }
    std::vector<std::string> fields = splitFields(value);
    const auto field = static_cast<size_t>(item.field);
    if (fields.size() <= field) {
        fields.resize(field + 1);
    }
    fields[field] = kept;
    value = joinFields(fields);
}

}  // namespace

void KeptSettings::load(std::map<std::string, std::string>& settings) {
    std::string text;
    if (mPath.empty() || common::readFile(mPath, text) != 0) {
        return;  // the first power-on: nothing kept yet
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        for (const Item& item : kItems) {
            auto it = settings.find(item.word);
            if (line.compare(0, space, item.name) == 0 && space == strlen(item.name) && it != settings.end()) {
                setKeptPart(item, it->second, line.substr(space + 1));
                mWritten[item.name] = line.substr(space + 1);
            }
        }
    }
}

void KeptSettings::changed(const std::string& word, const std::map<std::string, std::string>& settings) {
    const auto isKept = [&](const Item& item) { return word == item.word; };
    if (mPath.empty() || std::none_of(std::begin(kItems), std::end(kItems), isKept)) {
        return;
    }
    std::map<std::string, std::string> kept;
    std::string text;
    for (const Item& item : kItems) {
        if (auto it = settings.find(item.word); it != settings.end()) {
            kept[item.name] = keptPart(item, it->second);
            text += std::string(item.name) + " " + kept[item.name] + "\n";
        }
    }
    if (kept == mWritten) {
        return;  // a part that is not kept changed (the band bitmap), or the same value came again
    }
    // Readable by the modem's owner only: the file holds the access password, as the modem's NV does.
    if (const int ret = common::replaceFile(mPath, text, 0600); ret != 0) {
        fprintf(stderr, "modem: kept settings %s: %s\n", mPath.c_str(), strerror(-ret));
        return;
    }
    mWritten = std::move(kept);
}

}  // namespace modem_sim
