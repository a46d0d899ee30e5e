#pragma once
// Bounded reading and packing of the PARAM_EXT messages that carry the daemon commands. The text fields of a
// frame have no terminator when they are full, so they are read as views of at most their width; text goes into
// a frame only through fillField(), which zero-fills the field first (the MAVLink pack functions copy the whole
// width). Each message class has its own ParamExtChannel, whose sequence counter any thread may advance.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include <mavlink.h>

#include "runtime/CommandTable.h"

namespace runtime {

inline constexpr unsigned MAX_PARAM_ID_LEN = 16;
inline constexpr unsigned MAX_PARAM_VALUE_LEN = 128;
/// The most characters a daemon writes into param_value, so that a zero byte always follows.
inline constexpr unsigned MAX_PARAM_VALUE_TEXT = 126;

/// Text of a fixed-width MAVLink field, which has no terminator when it is full.
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

/// Zero-fills `field` and copies at most N bytes of `text` (no terminator when it fills the field).
template <size_t N>
void fillField(char (&field)[N], std::string_view text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

/// A command found at the start of a param_value.
struct ParamExtCommand {
    int id = MSG_ID_INVALID;
    /// The text after the command's name and the one separator character after it (empty when none).
    std::string_view data;
    /// True when anything follows the name (a request needs its separator and data).
    bool hasData = false;
};

/// Looks the command up in `catalogue` by the text of `paramValue`.
ParamExtCommand readCommand(const CommandCatalogue& catalogue, std::string_view paramValue);

/// Writes "<command text>" or "<command text>,<value text>" into a param_value: at most 126 characters, then
/// zeros. A null `value` writes the name alone.
void fillParamValue(char (&field)[MAX_PARAM_VALUE_LEN], std::string_view commandText, const MsgData* value);

/// The channel status of one message class: its own MAVLink 2 sequence counter, taken under a lock.
class ParamExtChannel {
public:
    /// Packs a PARAM_EXT_SET into `frame` (unsigned MAVLink 2, trailing zeros cut).
    void packSet(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId, uint8_t targetSystem,
                 uint8_t targetComponent, const char (&paramId)[MAX_PARAM_ID_LEN],
                 const char (&paramValue)[MAX_PARAM_VALUE_LEN]);
    void packAck(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId,
                 const char (&paramId)[MAX_PARAM_ID_LEN], const char (&paramValue)[MAX_PARAM_VALUE_LEN],
                 uint8_t result);
    void packValue(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId,
                   const char (&paramId)[MAX_PARAM_ID_LEN], const char (&paramValue)[MAX_PARAM_VALUE_LEN],
                   uint16_t paramCount, uint16_t paramIndex);

private:
    void finalize(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId, uint8_t minLength, uint8_t length,
                  uint8_t crcExtra);

    std::mutex mLock;
    mavlink_status_t mStatus{};
};

}  // namespace runtime
