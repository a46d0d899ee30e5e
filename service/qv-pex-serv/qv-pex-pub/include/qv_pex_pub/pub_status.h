#pragma once
// Status codes of the maintenance programs and their common library.

namespace qv_pex_pub {

inline constexpr int PUB_OK = 0;
inline constexpr int PUB_ERR_FAIL = -1;
inline constexpr int PUB_ERR_FORMAT = -100;
inline constexpr int PUB_ERR_INVALID_PARAM = -101;
inline constexpr int PUB_ERR_MISSING_VALUE = -102;
inline constexpr int PUB_ERR_INVALID_VALUE = -103;
inline constexpr int PUB_ERR_NOT_HANDLED = -104;
inline constexpr int PUB_ERR_TOO_LONG = -117;
inline constexpr int PUB_ERR_SYSCALL = -118;
inline constexpr int PUB_ERR_INCOMPLETE_WRITE = -119;
inline constexpr int PUB_ERR_NO_MEMORY = -120;

}  // namespace qv_pex_pub
