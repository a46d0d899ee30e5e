#pragma once
// Access passwords and radio ids never reach a log. AT text is passed through maskAtText before it is
// logged or dumped: the values of the commands and replies that carry them become "***", quoted or not.

#include <string>
#include <string_view>

namespace common {

/// A copy of `text` with the values of AT^DAPI (access password), AT^DPDIL (paired radio id) and
/// AT^DAOCNDI (own radio id), in commands and replies, in either case, replaced by "***": every quoted value of
/// the line, and a first value written without quotes.
std::string maskAtText(std::string_view text);

}  // namespace common
