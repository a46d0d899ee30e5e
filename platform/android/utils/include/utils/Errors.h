#pragma once
// Status codes of the platform layer. The values are those that callers and peers compare against,
// so they never change: a negated errno for the common failures, and a few codes of their own.

#include <cerrno>
#include <cstdint>

namespace android {

using status_t = int32_t;

enum : status_t {
    OK = 0,
    NO_ERROR = 0,
    UNKNOWN_ERROR = INT32_MIN,  // 0x80000000
    NO_MEMORY = -ENOMEM,
    INVALID_OPERATION = -ENOSYS,
    BAD_VALUE = -EINVAL,
    BAD_TYPE = UNKNOWN_ERROR + 1,
    NAME_NOT_FOUND = -ENOENT,
    PERMISSION_DENIED = -EPERM,
    NO_INIT = -ENODEV,
    ALREADY_EXISTS = -EEXIST,
    DEAD_OBJECT = -EPIPE,
    FAILED_TRANSACTION = UNKNOWN_ERROR + 2,
    BAD_INDEX = -EOVERFLOW,
    NOT_ENOUGH_DATA = -ENODATA,
    WOULD_BLOCK = -EWOULDBLOCK,
    TIMED_OUT = -ETIMEDOUT,
    UNKNOWN_TRANSACTION = -EBADMSG,
    UNEXPECTED_NULL = -EPROTONOSUPPORT,
};

}  // namespace android
