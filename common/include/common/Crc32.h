#pragma once
// The check value that the modem service keeps over its NV files and the factory link puts behind its
// frames: a chained most-significant-byte-first update over the data followed by four zero bytes, with
// the table of the reflected CRC-32 polynomial, and no final inversion. It is not the standard CRC-32,
// and stored files and peers depend on exactly this form.

#include <cstddef>
#include <cstdint>

namespace common {

/// Continues the check value `start` over `data`. A whole buffer starts from 0; a file read in chunks
/// hands each chunk the value of the one before.
uint32_t GenerateCRC32_ex(const uint8_t* data, size_t len, uint32_t start);

}  // namespace common
