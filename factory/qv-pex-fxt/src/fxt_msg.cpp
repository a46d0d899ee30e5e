#include "fxt_msg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/Crc32.h"

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void putLe16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

/// The bytes behind the head that both the payload length and the received bytes cover.
std::span<const uint8_t> payload(std::span<const uint8_t> msg) {
    if (msg.size() < FXT_MSG_HEAD_SIZE) {
        return {};
    }
    const size_t declared = le16(msg.data() + 4);
    return msg.subspan(FXT_MSG_HEAD_SIZE, std::min(declared, msg.size() - FXT_MSG_HEAD_SIZE));
}

int32_t readInt(std::span<const uint8_t> msg, uint8_t atom_id, uint32_t initial) {
    fxt_atom_view atom{};
    if (!fxt_msg_find_atom(msg, atom_id, &atom)) {
        return static_cast<int32_t>(initial);
    }
    uint32_t v = initial;
    const size_t n = std::min<size_t>(atom.value.size(), 4);
    for (size_t i = 0; i < n; ++i) {
        v &= ~(0xFFu << (8 * i));
        v |= static_cast<uint32_t>(atom.value[i]) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

uint16_t totalLen(const fxt_buffer_st& b) {
    return le16(b.m_buf_a);
}

/// Appends one atom whole, or nothing when it would pass the buffer.
int appendAtom(fxt_buffer_st* b, uint8_t atom_id, uint8_t type, const void* data, size_t n) {
    const size_t at = totalLen(*b);
    if (n > 0xFFFF || at + FXT_ATOM_HEAD_SIZE + n > FXT_BUF_SIZE) {
        return FXT_ERR_FORMAT;
    }
    uint8_t* p = b->m_buf_a + at;
    p[0] = FXT_ATOM_HEAD;
    p[1] = atom_id;
    p[2] = type;
    putLe16(p + 3, n);
    if (n > 0) {
        memcpy(p + FXT_ATOM_HEAD_SIZE, data, n);
    }
    return fxt_msg_add_len(b, FXT_ATOM_HEAD_SIZE + n);
}

}  // namespace

std::span<const uint8_t> fxt_msg_view(const fxt_buffer_st& buffer) {
    size_t n = buffer.m_buf_len != 0 ? buffer.m_buf_len : totalLen(buffer);
    return {buffer.m_buf_a, std::min(n, FXT_BUF_SIZE)};
}

bool fxt_msg_find_atom(std::span<const uint8_t> msg, uint8_t atom_id, fxt_atom_view* atom) {
    const std::span<const uint8_t> body = payload(msg);
    size_t at = 0;
    while (at + FXT_ATOM_HEAD_SIZE <= body.size() && body[at] == FXT_ATOM_HEAD) {
        const size_t n = le16(body.data() + at + 3);
        if (at + FXT_ATOM_HEAD_SIZE + n > body.size()) {
            return false;  // runs past what arrived: neither this atom nor any behind it is there
        }
        if (body[at + 1] == atom_id) {
            if (atom != nullptr) {
                *atom = {body[at + 1], body[at + 2], body.subspan(at + FXT_ATOM_HEAD_SIZE, n)};
            }
            return true;
        }
        at += FXT_ATOM_HEAD_SIZE + n;
    }
    return false;
}

bool fxt_msg_has_atom(std::span<const uint8_t> msg, uint8_t atom_id) {
    return fxt_msg_find_atom(msg, atom_id, nullptr);
}

uint8_t fxt_msg_get_cmd(std::span<const uint8_t> msg) {
    return msg.size() >= 4 ? msg[3] : 0;
}

uint16_t fxt_msg_get_total_len(std::span<const uint8_t> msg) {
    return msg.size() >= 2 ? le16(msg.data()) : 0;
}

int32_t fxt_msg_get_int(std::span<const uint8_t> msg, uint8_t atom_id) {
    return readInt(msg, atom_id, 0);
}

int32_t fxt_msg_get_switch(std::span<const uint8_t> msg, uint8_t atom_id) {
    return readInt(msg, atom_id, 1);
}

size_t fxt_msg_get_bytes(std::span<const uint8_t> msg, uint8_t atom_id, uint8_t* out, size_t cap) {
    fxt_atom_view atom{};
    if (!fxt_msg_find_atom(msg, atom_id, &atom)) {
        return 0;
    }
    if (cap == 0 || out == nullptr) {
        return atom.value.size();
    }
    memset(out, 0, cap);
    const size_t n = std::min(cap, atom.value.size());
    memcpy(out, atom.value.data(), n);
    return n;
}

size_t fxt_msg_get_string(std::span<const uint8_t> msg, uint8_t atom_id, char* out, size_t cap) {
    fxt_atom_view atom{};
    if (!fxt_msg_find_atom(msg, atom_id, &atom)) {
        return 0;
    }
    if (cap == 0 || out == nullptr) {
        return atom.value.size() + 1;
    }
    memset(out, 0, cap);
    const size_t n = std::min(atom.value.size(), cap - 1);
    memcpy(out, atom.value.data(), n);
    return n;
}

void fxt_msg_init(fxt_buffer_st* buffer, uint8_t cmd_id) {
    buffer->m_buf_len = 0;
    memset(buffer->m_buf_a, 0, sizeof(buffer->m_buf_a));
    putLe16(buffer->m_buf_a, FXT_MSG_HEAD_SIZE);
    buffer->m_buf_a[2] = FXT_CMD_HEAD;
    buffer->m_buf_a[3] = cmd_id;
    putLe16(buffer->m_buf_a + 4, 0);
}

int fxt_msg_add_len(fxt_buffer_st* buffer, size_t k) {
    const size_t total = totalLen(*buffer) + k;
    if (total > FXT_BUF_SIZE) {
        return FXT_ERR_FORMAT;
    }
    putLe16(buffer->m_buf_a, total);
    putLe16(buffer->m_buf_a + 4, total - FXT_MSG_HEAD_SIZE);
    return FXT_OK;
}

int fxt_msg_add_int(fxt_buffer_st* buffer, uint8_t atom_id, int32_t value) {
    uint8_t v[4];
    putLe32(v, static_cast<uint32_t>(value));
    return appendAtom(buffer, atom_id, FXT_ATOM_INT, v, sizeof(v));
}

int fxt_msg_add_bool(fxt_buffer_st* buffer, uint8_t atom_id, uint8_t value) {
    return appendAtom(buffer, atom_id, FXT_ATOM_BOOL, &value, 1);
}

int fxt_msg_add_bytes(fxt_buffer_st* buffer, uint8_t atom_id, const void* data, size_t n) {
    return data == nullptr ? FXT_OK : appendAtom(buffer, atom_id, FXT_ATOM_BYTES, data, n);
}

int fxt_msg_add_string(fxt_buffer_st* buffer, uint8_t atom_id, const char* text) {
    return text == nullptr ? FXT_OK : appendAtom(buffer, atom_id, FXT_ATOM_STRING, text, strlen(text));
}

uint32_t fxt_pc_frame_crc32(const uint8_t* data, size_t n) {
    return common::GenerateCRC32_ex(data, n, 0);
}

int fxt_convert_app_2_pc(fxt_buffer_st* buffer) {
    if (buffer == nullptr) {
        return FXT_ERR_INVALID;
    }
    const size_t m = buffer->m_buf_len != 0 ? buffer->m_buf_len : totalLen(*buffer);
    if (m == 0) {
        return FXT_ERR_INVALID;
    }
    if (m > FXT_MSG_MAX_FRAMED) {
        return FXT_ERR_FORMAT;
    }
    uint8_t* p = buffer->m_buf_a;
    memmove(p + FXT_PC_FRAME_HEAD_SIZE, p, m);
    putLe32(p, FXT_PC_MAGIC);
    putLe32(p + 4, static_cast<uint32_t>(m + 8));
    p[8] = FXT_PC_FRAME_TYPE;
    p[9] = FXT_PC_SUBTYPE_ANSWER;
    p[10] = 0;
    p[11] = 0;
    putLe32(p + FXT_PC_FRAME_HEAD_SIZE + m, fxt_pc_frame_crc32(p, FXT_PC_FRAME_HEAD_SIZE + m));
    buffer->m_buf_len = static_cast<uint32_t>(m + FXT_PC_FRAME_EXTRA);
    return FXT_OK;
}

int fxt_convert_pc_2_app(fxt_buffer_st* buffer) {
    if (buffer == nullptr || buffer->m_buf_len == 0) {
        return FXT_ERR_INVALID;
    }
    const size_t len = std::min<size_t>(buffer->m_buf_len, FXT_BUF_SIZE);
    if (len <= FXT_PC_FRAME_EXTRA || le32(buffer->m_buf_a) != FXT_PC_MAGIC) {
        return FXT_ERR_FORMAT;
    }
    // A frame that claims more than arrived is the first part of one, not a frame.
    if (static_cast<uint64_t>(le32(buffer->m_buf_a + 4)) + 8 > len) {
        return FXT_ERR_FORMAT;
    }
    memmove(buffer->m_buf_a, buffer->m_buf_a + FXT_PC_FRAME_HEAD_SIZE, len - FXT_PC_FRAME_HEAD_SIZE);
    memset(buffer->m_buf_a + len - FXT_PC_FRAME_HEAD_SIZE, 0, FXT_PC_FRAME_HEAD_SIZE);
    buffer->m_buf_len = static_cast<uint32_t>(len - FXT_PC_FRAME_EXTRA);
    return FXT_OK;
}

const uint8_t fxt_pre_rsp[16] = {0xAA, 0xBB, 0xCC, 0xDD, 0x08, 0x00, 0x00, 0x00,
                                 0x02, 0x02, 0x00, 0x00, 0x76, 0x4A, 0xEE, 0x1D};

namespace {

struct NamedRequest {
    uint8_t id;
    const char* name;
};

// Requests by id; each answer id is the request id + 1 with "_CMD" read as "_RSPCMD".
constexpr NamedRequest kRequests[] = {
    {1, "FXT_READFLASH_CMD"},
    {3, "FXT_WRITEFLASH_CMD"},
    {5, "FXT_WRITEIMEI_CMD"},
    {7, "FXT_READIMEI_CMD"},
    {9, "FXT_READ_BATTERY_CMD"},
    {11, "FXT_STARTTX_CMD"},
    {13, "FXT_STOPTX_CMD"},
    {15, "FXT_WRITE_ENCRYPT_CMD"},
    {17, "FXT_CHANGETXFREQ_CMD"},
    {19, "FXT_STARTRX_CMD"},
    {21, "FXT_STOPRX_CMD"},
    {23, "FXT_RXDATA_CMD"},
    {25, "FXT_IQPOWER_CMD"},
    {27, "FXT_CHANGERXFREQ_CMD"},
    {29, "FXT_SHOWLCD_CMD"},
    {31, "FXT_AUDIOLOOP_CMD"},
    {33, "FXT_BELL_CMD"},
    {35, "FXT_VIBRATION_CMD"},
    {37, "FXT_BACKLIGHT_CMD"},
    {39, "FXT_CHANGEMODE_CMD"},
    {41, "FXT_KEYBOARD_CMD"},
    {45, "FXT_VERSION_CMD"},
    {47, "FXT_READTABLE_MEMORY_CMD"},
    {49, "FXT_WRITETABLE_MEMORY_CMD"},
    {51, "FXT_READ_BATTERYADC_CMD"},
    {53, "FXT_WRITE_BATTERYADC_CMD"},
    {55, "FXT_TEMPERATURE_CMD"},
    {57, "FXT_LCDLIGHT_CMD"},
    {59, "FXT_READ_RFADC_CMD"},
    {61, "FXT_READTABLE_FLASH_CMD"},
    {63, "FXT_WRITETABLE_FLASH_CMD"},
    {65, "FXT_READ_OUTDATE_CMD"},
    {67, "FXT_WRITE_OUTDATE_CMD"},
    {69, "FXT_READ_FLUSHDATE_CMD"},
    {71, "FXT_EXIT_CMD"},
    {73, "FXT_WRITE_CONTROL_CMD"},
    {75, "FXT_READ_CONTROL_CMD"},
    {77, "FXT_IQSERIAL_CMD"},
    {79, "FXT_IQCHECK_CMD"},
    {81, "FXT_WRITE_GAININ_CMD"},
    {83, "FXT_READ_GAININ_CMD"},
    {85, "FXT_READ_BOARD_CMD"},
    {87, "FXT_WRITE_BOARD_CMD"},
    {89, "FXT_READ_TEST_RESULT_CMD"},
    {91, "FXT_WRITE_TEST_RESULT_CMD"},
    {93, "FXT_WRITE_VERSION_CMD"},
    {95, "FXT_WRITE_MIC_PREAMP_CMD"},
    {97, "FXT_READ_MIC_PREAMP_CMD"},
    {99, "FXT_USIMCHECK_CMD"},
    {101, "FXT_REFRESHTABLE_FLASH_CMD"},
    {103, "FXT_GPIO_CMD"},
    {105, "FXT_GSM_TRANSPARENT_CONTROL_CMD"},
    {107, "FXT_GSM_READTABLE_FLASH_TO_MEMORY_CMD"},
    {109, "FXT_GSM_READTABLE_FLAG_FLASH_CMD"},
    {111, "FXT_GSM_REFRESHTABLE_MEMORY_TO_FLASH_CMD"},
    {113, "FXT_GSM_READTABLE_MEMORY_CMD"},
    {115, "FXT_GSM_WRITETABLE_MEMORY_CMD"},
    {117, "FXT_DIAL_CMD"},
    {119, "FXT_HUNGUP_CMD"},
    {121, "FXT_SWITCH_MODE_CMD"},
    {123, "FXT_WRITE_GAINOUT_CMD"},
    {125, "FXT_READ_GAINOUT_CMD"},
    {127, "FXT_WRITE_MIC_GAININ_CMD"},
    {129, "FXT_READ_MIC_GAININ_CMD"},
    {131, "FXT_SET_DEFAULT_ACCESS_TECH_CMD"},
    {133, "FXT_WRITECARD_CMD"},
    {135, "FXT_READCARD_CMD"},
    {137, "FXT_READCAPABILITY_CARD_CMD"},
    {139, "FXT_CAMERA_PREVIEW_CMD"},
    {141, "FXT_CAMERA_SNAPSHOT_CMD"},
    {143, "FXT_CAMERA_SAVE_CMD"},
    {145, "FXT_CAMERA_DEL_CMD"},
    {147, "FXT_SECOND_CAMERA_PREVIEW_CMD"},
    {149, "FXT_NVRESUME_CMD"},
    {151, "FXT_DSP_TRANSPARENT_CONTROL_CMD"},
    {153, "FXT_EDGE_READTABLE_FLASH_TO_MEMORY_CMD"},
    {155, "FXT_EDGE_REFRESHTABLE_MEMORY_TO_FLASH_CMD"},
    {170, "FXT_BLUETOOTH_CMD"},
    {172, "FXT_BLUETOOTH_ADDRESS_CMD"},
    {174, "FXT_GPS_CONTROL_CMD"},
    {176, "FXT_GPS_TEST_CMD"},
    {178, "FXT_GPS_READ_RESULT_CMD"},
    {180, "FXT_CAMERA_CONTROL_CMD"},
    {185, "FXT_WIFI_TEST_CMD"},
    {187, "FXT_WIFI_RTX_TEST_CMD"},
    {193, "FXT_BOARD_PCBA_CTRL_CMD"},
    {195, "FXT_NORMAL_TO_FXT_CMD"},
    {197, "FXT_NORMAL_TO_FXT_SUPPORT_CMD"},
    {201, "CELL_SWITCH_MODE_CMD"},
    {205, "CELL_READ_VERSION_CMD"},
    {207, "CELL_READ_IDEN_CMD"},
    {209, "CELL_SET_EXCEPTIONAL_RESET_CMD"},
    {211, "CELL_QUERY_EXCEPTIONAL_RESET_CMD"},
    {213, "CELL_CAMP_ON_CELL_CONTROL_CMD"},
    {219, "FXT_DFXT1_CMD"},
    {238, "FXT_READ_DEV_INFO_CMD"},
    {240, "FXT_ENTER_IDLE_CMD"},
};

// Names without the usual pairing: 0 and 43 have no answer name; these two stand alone.
constexpr NamedRequest kSingles[] = {
    {0, "FXT_NONE_CMD"},
    {43, "FXT_KEYVALUE_CMD"},
    {204, "CELL_RECIEVE_RSPDATA"},
    {221, "FXT_DSP_TRANSPARENT_CONTROL_INDCMD"},
};

std::array<std::string, 256> makeNames() {
    std::array<std::string, 256> names;
    names.fill("(undefined)");
    for (const NamedRequest& r : kRequests) {
        std::string name = r.name;
        names[r.id] = name;
        names[fxt_rsp_id(r.id)] = name.substr(0, name.size() - 4) + "_RSPCMD";
    }
    for (const NamedRequest& r : kSingles) {
        names[r.id] = r.name;
    }
    return names;
}

}  // namespace

const char* fxt_cmd_name(uint8_t cmd_id) {
    static const std::array<std::string, 256> names = makeNames();
    return names[cmd_id].c_str();
}
