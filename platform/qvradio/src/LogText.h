#pragma once
// AT text for this library's debug lines. Access passwords and radio ids never reach a log: a text that
// carries one (a command or reply of AT^DAPI, AT^DPDIL or AT^DAOCNDI) is shown by its length only.

#include <string>
#include <string_view>

namespace qvradio {

/// `text` as it may be logged.
std::string loggable(std::string_view text);

}  // namespace qvradio
