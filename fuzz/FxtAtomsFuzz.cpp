// Factory messages as a peer sends them: the atom readers, the frame strip and both tunnel conversions on
// bytes whose lengths lie. Nothing may be read or written outside the buffers; every answer built must be a
// message that the readers walk back within its own length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fxt_at.h"
#include "fxt_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > FXT_BUF_SIZE) {
        return 0;
    }
    const std::span<const uint8_t> msg(data, size);
    for (int id = 0; id < 256; id += 17) {
        const auto atom = static_cast<uint8_t>(id);
        char text[32];
        uint8_t bytes[32];
        fxt_msg_get_int(msg, atom);
        fxt_msg_get_switch(msg, atom);
        fxt_msg_get_string(msg, atom, text, sizeof(text));
        fxt_msg_get_bytes(msg, atom, bytes, sizeof(bytes));
    }

    static fxt_buffer_st frame;
    memset(&frame, 0, sizeof(frame));
    memcpy(frame.m_buf_a, data, size);
    frame.m_buf_len = static_cast<uint32_t>(size);
    if (fxt_convert_pc_2_app(&frame) == 0) {
        fxt_msg_get_int(fxt_msg_view(frame), 1);
    }

    static uint8_t atData[FXT_BUF_SIZE];
    size_t atLen = 0;
    fxt_convert_req_fxt_data_2_at_data(msg, atData, sizeof(atData), &atLen);
    if (atLen > sizeof(atData)) {
        __builtin_trap();
    }

    static fxt_buffer_st answer;
    if (size > 0 && fxt_convert_rsp_at_data_2_fxt_data(msg, &answer, FXT_BUF_SIZE) == 0) {
        const auto built = fxt_msg_view(answer);
        const uint16_t total = fxt_msg_get_total_len(built);
        if (total < FXT_MSG_HEAD_SIZE || total > FXT_BUF_SIZE || !fxt_msg_has_atom(built, 1)) {
            __builtin_trap();
        }
        if (fxt_convert_app_2_pc(&answer) == 0 && answer.m_buf_len > FXT_BUF_SIZE) {
            __builtin_trap();
        }
    }
    return 0;
}
