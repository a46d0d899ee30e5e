#pragma once
// What the doubles share: the value a test set for a name, and one line of record per call.

#include <string>

namespace fxt_double {

/// The content of /data/sim/fxt/<name> without its line end, or `fallback` when the test set nothing.
std::string setting(const std::string& name, const std::string& fallback);
/// setting() as a number.
int settingInt(const std::string& name, int fallback);
/// Appends `line` and a line feed to /dev/log/<log>.
void record(const std::string& log, const std::string& line);

}  // namespace fxt_double
