#pragma once
// Factory test messages: a 6-byte head and typed atoms, and the PC frame around a message (magic,
// length, type bytes, check value). The factory PC tool and the factory test application both speak
// them; every handler of the daemon reads its request and builds its answer with these functions.
//
// Bytes from a peer are never trusted: every walk is bounded by the bytes that arrived, an atom that
// runs past them is missing, and a builder refuses an atom that would not fit the buffer.

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t FXT_BUF_SIZE = 4096;
inline constexpr size_t FXT_MSG_HEAD_SIZE = 6;
inline constexpr size_t FXT_ATOM_HEAD_SIZE = 5;
inline constexpr size_t FXT_PC_FRAME_HEAD_SIZE = 12;
inline constexpr size_t FXT_PC_FRAME_EXTRA = 16;  // head and check value
/// A message that is to travel in a PC frame must leave room for the frame in the buffer.
inline constexpr size_t FXT_MSG_MAX_FRAMED = FXT_BUF_SIZE - FXT_PC_FRAME_EXTRA;

inline constexpr uint8_t FXT_CMD_HEAD = 0xBB;
inline constexpr uint8_t FXT_ATOM_HEAD = 0xEE;
inline constexpr uint32_t FXT_PC_MAGIC = 0xDDCCBBAA;
inline constexpr uint8_t FXT_PC_FRAME_TYPE = 2;
inline constexpr uint8_t FXT_PC_SUBTYPE_ANSWER = 0;
inline constexpr uint8_t FXT_PC_SUBTYPE_PRE_RSP = 2;

enum fxt_atom_type : uint8_t {
    FXT_ATOM_INT = 1,
    FXT_ATOM_STRING = 2,
    FXT_ATOM_BYTES = 3,
    FXT_ATOM_BOOL = 4,
};

/// Source of a request: the PC tool or the test application; 255 marks an invalid source.
enum fxt_source : uint8_t {
    FXT_SRC_PC = 1,
    FXT_SRC_APP = 2,
    FXT_SRC_INVALID = 255,
};

/// Status codes of the daemon (those of the maintenance library and a few of its own).
enum fxt_status : int {
    FXT_OK = 0,
    FXT_ERR_FORMAT = -100,
    FXT_ERR_INVALID = -101,
    FXT_ERR_NOT_HANDLED = -104,
    FXT_ERR_NO_CP = -111,
    FXT_ERR_TIMEOUT = -113,
    FXT_ERR_SYSCALL = -118,
    FXT_ERR_INCOMPLETE = -119,
};

/// Result codes carried in atom 1 of error answers.
inline constexpr int FXT_RESULT_DISPATCH_ERROR = 1;
inline constexpr int FXT_RESULT_MODEM_ERROR = 10;

/// One message or frame in memory.
struct fxt_buffer_st {
    uint32_t m_buf_len;  ///< valid bytes; 0: take the length from the message head
    uint8_t m_buf_a[FXT_BUF_SIZE];
};

/// The bytes of the message in `buffer`: m_buf_len of them, or the head's total length when that is 0,
/// never more than the buffer holds.
std::span<const uint8_t> fxt_msg_view(const fxt_buffer_st& buffer);

/// An atom found in a message: its id, type and value, all inside the received bytes.
struct fxt_atom_view {
    uint8_t id;
    uint8_t type;
    std::span<const uint8_t> value;
};

// Reading. A message shorter than its head reads as having no atoms and command 0.
bool fxt_msg_find_atom(std::span<const uint8_t> msg, uint8_t atom_id, fxt_atom_view* atom);
uint8_t fxt_msg_get_cmd(std::span<const uint8_t> msg);
uint16_t fxt_msg_get_total_len(std::span<const uint8_t> msg);
/// The int value of an atom (at most 4 bytes, little-endian over the low bytes); a missing atom reads 0.
int32_t fxt_msg_get_int(std::span<const uint8_t> msg, uint8_t atom_id);
/// As fxt_msg_get_int, but a missing atom reads 1 (on).
int32_t fxt_msg_get_switch(std::span<const uint8_t> msg, uint8_t atom_id);
/// Copies min(cap, n) value bytes after clearing cap bytes of out; cap 0 gives n and copies nothing.
size_t fxt_msg_get_bytes(std::span<const uint8_t> msg, uint8_t atom_id, uint8_t* out, size_t cap);
/// Copies min(n, cap - 1) characters and terminates them; cap 0 gives n + 1. A missing atom gives 0.
size_t fxt_msg_get_string(std::span<const uint8_t> msg, uint8_t atom_id, char* out, size_t cap);
/// Whether the atom is present (a missing atom takes the reader's default).
bool fxt_msg_has_atom(std::span<const uint8_t> msg, uint8_t atom_id);

// Building, in place in m_buf_a. Each append returns 0, or -100 when the atom would pass the buffer
// (the message is then unchanged).
void fxt_msg_init(fxt_buffer_st* buffer, uint8_t cmd_id);
int fxt_msg_add_len(fxt_buffer_st* buffer, size_t k);
int fxt_msg_add_int(fxt_buffer_st* buffer, uint8_t atom_id, int32_t value);
int fxt_msg_add_bool(fxt_buffer_st* buffer, uint8_t atom_id, uint8_t value);
int fxt_msg_add_bytes(fxt_buffer_st* buffer, uint8_t atom_id, const void* data, size_t n);
int fxt_msg_add_string(fxt_buffer_st* buffer, uint8_t atom_id, const char* text);

/// The answer id of a request id, computed in a byte (255 is answered by 0).
constexpr uint8_t fxt_rsp_id(uint8_t req_id) {
    return static_cast<uint8_t>(req_id + 1);
}

// PC frames, in place. 0, -100 malformed (or too long to frame), -101 bad argument.
int fxt_convert_app_2_pc(fxt_buffer_st* buffer);
/// Strips a frame: needs at least 17 bytes, the magic, and a length field that the received bytes
/// hold. The type bytes and the check value are not examined.
int fxt_convert_pc_2_app(fxt_buffer_st* buffer);
uint32_t fxt_pc_frame_crc32(const uint8_t* data, size_t n);

/// The fixed frame sent to the PC before a locally handled request runs.
extern const uint8_t fxt_pre_rsp[16];

/// Name of a command id for log lines; "(undefined)" for ids without one.
const char* fxt_cmd_name(uint8_t cmd_id);
