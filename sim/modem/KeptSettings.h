#pragma once
// The part of the modem's settings that its non-volatile memory holds over a reset and a power cycle: the AOCN
// device type (master or slave), the access password and the radio parameters stored with AT^DRPS. Everything
// else starts from its power-on value. They live in one small text file under the board's /data, a line per
// item ("<name> <value>"), written whole on every change, so that a board started again on the same /data
// finds its modem as the last run left it, paired or not.
//
// Used by the modem's one thread only.

#include <map>
#include <string>

namespace modem_sim {

class KeptSettings {
public:
    /// Keeps nothing when `path` is empty.
    explicit KeptSettings(std::string path) : mPath(std::move(path)) {}

    /// Lays the kept values read from the file over `settings` (power-on values). A missing file keeps nothing;
    /// a line that names no kept item is passed over.
    void load(std::map<std::string, std::string>& settings);

    /// After `word` changed: writes the file again when it is a setting the modem keeps and a kept part differs
    /// from what the file holds. A failed write is reported and tried again at the next change.
    void changed(const std::string& word, const std::map<std::string, std::string>& settings);

private:
    std::string mPath;
    std::map<std::string, std::string> mWritten;  ///< item name -> value, as the file holds them
};

}  // namespace modem_sim
