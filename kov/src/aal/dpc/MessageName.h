#pragma once
// The common dialect's name of a message id, for log lines; "UNKNOWN" for an id the dialect lacks.

#include <cstdint>

namespace kov {

const char* messageName(uint32_t msgId);

}  // namespace kov
