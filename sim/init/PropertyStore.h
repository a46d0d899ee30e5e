#pragma once
// The board's property table: the rules of names and values, "ro.*" set once, and "persist.*" kept in
// /data/property (one file per property, named after it) so that they come back at the next start.
// Used by init's main thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <cutils/PropertyProtocol.h>

namespace init {

class PropertyStore {
public:
    explicit PropertyStore(std::string persistDir) : mPersistDir(std::move(persistDir)) {}

    /// Sets a property after checking it. A persistent one is stored before it counts as set.
    property::Status set(std::string_view name, std::string_view value);
    /// The value, or nullptr when it is not set.
    const std::string* get(std::string_view name) const;
    const std::map<std::string, std::string, std::less<>>& all() const { return mValues; }

    /// Forgets every property (a new boot); what is stored in /data stays there.
    void clear() { mValues.clear(); }
    /// Reads "name=value" lines ('#' comments, blank lines) of a build property file; bad lines are reported
    /// through `complain` and skipped. A missing file is no error.
    void loadDefaults(const std::string& path, const std::function<void(const std::string&)>& complain);
    /// Takes up the stored persistent properties.
    void loadPersistent(const std::function<void(const std::string&)>& complain);

private:
    std::string mPersistDir;
    std::map<std::string, std::string, std::less<>> mValues;
};

}  // namespace init
