#pragma once
// ICMP echo probe of the factory self-test: do all of a few echo requests to an IPv4 address come back?
// Blocks its caller for about count x interval; needs the privilege to open raw sockets.

namespace zor {

/// Sends `count` (3 when 0 or less) 64-byte echo requests to the dotted address `ip`, one every
/// `interval_ms` (at least 100) milliseconds, and returns true when every one was answered by that host.
bool ping(const char* ip, int count, int interval_ms);

/// The Internet checksum (RFC 1071) of `len` bytes.
unsigned short icmpChecksum(const void* data, unsigned len);

}  // namespace zor
