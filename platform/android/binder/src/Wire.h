#pragma once
// The messages of a Binder connection: a fixed header, then the parcel's bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/Errors.h"

namespace android {

struct WireHeader {
    uint32_t magic;
    uint32_t type;   // WireType
    uint64_t node;   // the target object of a transaction
    uint32_t code;   // the transaction code
    uint32_t flags;  // 0: synchronous
    int32_t status;  // the reply's status
    uint32_t size;   // bytes of parcel data that follow
};
static_assert(sizeof(WireHeader) == 32);

constexpr uint32_t kWireMagic = 0x4B42'4E44;  // "KBND"
enum WireType : uint32_t { kWireTransaction = 1, kWireReply = 2 };
// The object that a transaction named is gone: its proxies are dead. Apart from the status of a
// living object, which may be DEAD_OBJECT too when something it called died.
enum WireReplyFlags : uint32_t { kWireTargetGone = 1 };
// Larger parcels are refused: no transaction of the system comes near this.
constexpr size_t kMaxParcelBytes = 1 << 20;

/// Reads one whole message. DEAD_OBJECT when the other end is gone, FAILED_TRANSACTION when what
/// arrived is not a message; the connection is of no further use after either. With a `patienceMs`
/// of 0 or more, the message must also keep coming without a pause that long (for a request, whose
/// sender writes it whole: a part of one must not hold a Binder thread); negative waits as long as
/// the answer takes.
status_t readMessage(int fd, WireHeader& header, std::vector<uint8_t>& body, int patienceMs);
constexpr int kRequestPatienceMs = 5000;
constexpr int kWaitForAnswer = -1;
/// Sends one whole message; DEAD_OBJECT when the other end is gone.
status_t writeMessage(int fd, const WireHeader& header, const uint8_t* data, size_t size);

/// The socket paths.
constexpr const char* kSocketDir = "/dev/socket";
constexpr const char* kBinderSocketDir = "/dev/socket/binder";
constexpr const char* kServiceManagerSocket = "/dev/socket/servicemanager";
constexpr const char* kServiceManagerLock = "/dev/socket/servicemanager.lock";

}  // namespace android
