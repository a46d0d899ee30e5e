#pragma once
// The modem's device information (own radio id, AOCN type, bands). Its reply line "^DAOCNDI:" is also one of
// the modem's reports, so the channel hands it to the report handler, not to the sender of AT^DAOCNDI?: the
// handler keeps the last one here for the query.

#include <cstdint>
#include <string>

namespace qvradio {

/// Called by the report handler with the text after "^DAOCNDI:".
void keepDeviceInfo(const char* text);

/// How many device-information lines came so far, and the text of the last one.
uint64_t deviceInfoCount();
std::string lastDeviceInfo();

}  // namespace qvradio
