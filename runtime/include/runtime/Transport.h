#pragma once
// The callbacks through which a transport's reader thread (serial or UDP) borrows a receive region from its owner
// and hands it back filled. Both run on the reader thread.

/// On entry `*len` is the largest region wanted; the owner stores a region and its length (at most `*len`) and
/// returns 0, or non-zero when it has no room now (the reader tries again shortly).
using alloc_buf_fp = int (*)(char** buf, unsigned* len, void* p_ctx);
/// `len` bytes were received into `buf`; a non-zero result is logged.
using fill_done_fp = int (*)(char* buf, unsigned len, void* p_ctx);
/// A datagram transport's reader has handed the owner the last region of a datagram.
using datagram_done_fp = void (*)(void* p_ctx);
