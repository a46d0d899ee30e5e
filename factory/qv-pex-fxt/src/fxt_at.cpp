#include "fxt_at.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/FileIo.h"
#include "fxt_cfg.h"
#include "fxt_log.h"
#include "qv_pex_pub/pub_util.h"

namespace {

constexpr long kAtOpenTries = 30;
constexpr long kAtOpenIntervalMs = 1000;
constexpr int kUnsolicitedWaitMs = 5000;
constexpr char kTunnelPrefix[] = "AT^DTTEST=";
constexpr std::string_view kReplyHead = "\r\n^DTTEST: ";
constexpr std::string_view kOk = "\r\nOK\r\n";
constexpr std::string_view kErrors[] = {"\r\n+CME ERROR", "\r\n+CMS ERROR", "\r\nERROR\r\n"};

bool hasError(std::string_view text) {
    return std::any_of(std::begin(kErrors), std::end(kErrors),
                       [&](std::string_view e) { return text.find(e) != std::string_view::npos; });
}

/// Replaces the lost AT channel by a new one, reports switched off. 0 or the open's code.
int reopenAt() {
    const int old = g_ctx.m_fd_at.exchange(-1);
    if (old >= 0) {
        close(old);
    }
    return fxt_at_open();
}

std::string_view accumulated(const fxt_buffer_st& b) {
    return {reinterpret_cast<const char*>(b.m_buf_a), b.m_buf_len};
}

/// Reads behind the text already in `b`, keeping it terminated. 0, -100 when it is full, or read_at's code.
int readMore(fxt_buffer_st* b) {
    const size_t room = FXT_BUF_SIZE - 1 - b->m_buf_len;
    if (room == 0) {
        FXT_LOG("AT reply fills the buffer without a final result");
        return FXT_ERR_FORMAT;
    }
    size_t n = 0;
    const int ret = read_at(reinterpret_cast<char*>(b->m_buf_a) + b->m_buf_len, room, &n);
    if (ret != 0) {
        return ret;
    }
    b->m_buf_len += static_cast<uint32_t>(n);
    b->m_buf_a[b->m_buf_len] = 0;
    return FXT_OK;
}

/// A cursor over reply data that refuses to read past the end.
class ReplyReader {
public:
    explicit ReplyReader(std::span<const uint8_t> data) : mData(data) {}
    bool take(size_t n, std::span<const uint8_t>* out) {
        if (mData.size() - mAt < n) {
            return false;
        }
        *out = mData.subspan(mAt, n);
        mAt += n;
        return true;
    }
    bool beInt(int32_t* v) {
        std::span<const uint8_t> p;
        if (!take(4, &p)) {
            return false;
        }
        *v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                  (static_cast<uint32_t>(p[2]) << 8) | p[3]);
        return true;
    }
    bool leLength(size_t width, size_t* n) {
        std::span<const uint8_t> p;
        if (!take(width, &p)) {
            return false;
        }
        *n = 0;
        for (size_t i = 0; i < width; ++i) {
            *n |= static_cast<size_t>(p[i]) << (8 * i);
        }
        return true;
    }
    bool done() const { return mAt == mData.size(); }

private:
    std::span<const uint8_t> mData;
    size_t mAt = 0;
};

}  // namespace

int fxt_at_open() {
    int fd = -1;
    const int ret = pub_util_try_to_open_device(&fd, g_fxt_cfg.m_tty_at_mux_a, O_RDWR | O_NOCTTY | O_CLOEXEC,
                                                kAtOpenTries, kAtOpenIntervalMs);
    if (ret != 0) {
        return ret;
    }
    g_ctx.m_fd_at = fd;
    const int off = disable_unsolicited_code(fd);
    if (off != 0) {
        FXT_ERR(off);  // the channel works without it: reports are only noise in the replies
    }
    return FXT_OK;
}

int write_at(const char* text, size_t length) {
    FXT_ENTER();
    if (text == nullptr || length == 0) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    const std::string_view bytes(text, length);
    int ret = common::writeAll(g_ctx.m_fd_at, bytes);
    FXT_LOG("write_at write_len[%d]", ret == 0 ? static_cast<int>(length) : ret);
    if (ret == -EIO && fxt_no_cp == 0) {
        const int reopened = reopenAt();
        if (reopened != 0) {
            return reopened;
        }
        ret = common::writeAll(g_ctx.m_fd_at, bytes);
    }
    if (ret != 0) {
        FXT_ERR(FXT_ERR_FORMAT);
        return FXT_ERR_FORMAT;
    }
    FXT_LOG("write_at ret_val[%d]", ret);
    FXT_LOG("send ==> %.*s", static_cast<int>(length), text);
    return FXT_OK;
}

int read_at(char* buffer, size_t capacity, size_t* count) {
    if (buffer == nullptr || capacity == 0 || count == nullptr) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    *count = 0;
    ssize_t n;
    bool reopened = false;
    for (;;) {
        n = read(g_ctx.m_fd_at, buffer, capacity);
        if (n < 0 && errno == EINTR && !pub_util_thread_stop_requested()) {
            continue;
        }
        if (n < 0 && errno == EIO && fxt_no_cp == 0 && !reopened) {
            const int ret = reopenAt();
            if (ret != 0) {
                return ret;
            }
            reopened = true;
            continue;
        }
        break;
    }
    if (n <= 0) {
        // Nothing, ever, comes after an end of file: the query would spin on it.
        FXT_LOG("read_at ret_val[%d] errno[%d]", static_cast<int>(n), errno);
        return FXT_ERR_FORMAT;
    }
    *count = static_cast<size_t>(n);
    FXT_LOG("read_at read_len_ptr[%d] buf_ptr[%.*s]", static_cast<int>(n), static_cast<int>(n), buffer);
    return FXT_OK;
}

int disable_unsolicited_code(int fd) {
    static constexpr char kCommand[] = "AT^DLKS=0\r";
    if (fd <= 0) {
        return FXT_ERR_INVALID;
    }
    pollfd out{fd, POLLOUT, 0};
    const int w = poll(&out, 1, kUnsolicitedWaitMs);
    if (w == 0) {
        FXT_LOG("wait %d seconds to write time out", kUnsolicitedWaitMs / 1000);
        return FXT_ERR_TIMEOUT;
    }
    if (w < 0) {
        return FXT_ERR_SYSCALL;
    }
    const ssize_t n = write(fd, kCommand, sizeof(kCommand) - 1);
    if (n < 0) {
        FXT_SYSCALL_ERR("write");
        return FXT_ERR_SYSCALL;
    }
    if (static_cast<size_t>(n) != sizeof(kCommand) - 1) {
        FXT_WARN("write not completed: to write(%d) != written(%d)", static_cast<int>(sizeof(kCommand) - 1),
                 static_cast<int>(n));
        return FXT_ERR_INCOMPLETE;
    }
    // The final result may be split over reads: the search covers all that came.
    std::string got;
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        const int r = poll(&in, 1, kUnsolicitedWaitMs);
        if (r == 0) {
            FXT_LOG("read time out: %d s", kUnsolicitedWaitMs / 1000);
            return FXT_ERR_SYSCALL;
        }
        if (r < 0) {
            return FXT_ERR_SYSCALL;
        }
        if ((in.revents & POLLIN) == 0) {
            FXT_LOG("select OK, but fd is not ready");
            return FXT_ERR_FORMAT;
        }
        char chunk[18];
        const ssize_t k = read(fd, chunk, sizeof(chunk));
        if (k <= 0) {
            return FXT_ERR_SYSCALL;
        }
        got.append(chunk, static_cast<size_t>(k));
        if (got.find(kOk) != std::string::npos) {
            return FXT_OK;
        }
        if (got.find("\r\nERROR\r\n") != std::string::npos || got.find("\r\n+CME ERROR: ") != std::string::npos ||
            got.find("\r\n+CMS ERROR: ") != std::string::npos) {
            return FXT_ERR_FORMAT;
        }
        if (got.size() > 1024) {
            got.erase(0, got.size() - 16);  // keep what a split result line may start with
        }
    }
}

int fxt_at_query(const char* command, const char* prefix, std::string* value, bool* found) {
    if (fxt_no_cp != 0) {
        FXT_WARN("no CP.");
        return FXT_ERR_NO_CP;
    }
    memset(&g_ctx.m_at_data_buf, 0, sizeof(g_ctx.m_at_data_buf));
    memset(&g_ctx.m_at_cmd_buf, 0, sizeof(g_ctx.m_at_cmd_buf));
    const size_t len = strnlen(command, FXT_BUF_SIZE - 1);
    memcpy(g_ctx.m_at_cmd_buf.m_buf_a, command, len);
    g_ctx.m_at_cmd_buf.m_buf_len = static_cast<uint32_t>(len);
    int ret = write_at(command, len);
    if (ret != 0) {
        return ret;
    }
    fxt_buffer_st& rd = g_ctx.m_at_read_buf;
    memset(&rd, 0, sizeof(rd));
    for (;;) {
        ret = readMore(&rd);
        if (ret != 0) {
            return ret;
        }
        const std::string_view text = accumulated(rd);
        const size_t ok = text.find(kOk);
        if (ok != std::string_view::npos) {
            if (value == nullptr || prefix == nullptr) {
                return FXT_OK;
            }
            const size_t at = text.find(prefix);
            if (found != nullptr) {
                *found = at != std::string_view::npos && at < ok;
            }
            if (at == std::string_view::npos || at > ok) {
                FXT_LOG("reply without \"%s\"", prefix);
                return found != nullptr ? FXT_OK : FXT_ERR_FORMAT;
            }
            size_t begin = at + strlen(prefix);
            while (begin < ok && text[begin] == ' ') {
                ++begin;
            }
            size_t end = ok;
            while (end >= begin + 2 && text.substr(end - 2, 2) == "\r\n") {
                end -= 2;
            }
            value->assign(text.substr(begin, end > begin ? end - begin : 0));
            return FXT_OK;
        }
        if (hasError(text)) {
            return FXT_ERR_FORMAT;
        }
    }
}

int fxt_convert_req_fxt_data_2_at_data(std::span<const uint8_t> request, uint8_t* out, size_t capacity,
                                       size_t* length) {
    FXT_ENTER();
    if (out == nullptr || capacity == 0 || length == nullptr || request.size() < FXT_MSG_HEAD_SIZE) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    memset(out, 0, capacity);
    *length = 0;
    if (request[2] != FXT_CMD_HEAD) {
        FXT_LOG("command head mismatch: %02X != %02X", request[2], FXT_CMD_HEAD);
        return FXT_ERR_FORMAT;
    }
    const uint8_t cmd = request[3];
    const size_t declared = static_cast<size_t>(request[4] | (request[5] << 8));
    const std::span<const uint8_t> body =
        request.subspan(FXT_MSG_HEAD_SIZE, std::min(declared, request.size() - FXT_MSG_HEAD_SIZE));
    size_t n = 0;
    auto put = [&](const uint8_t* p, size_t k) {
        if (capacity - n < k) {
            return false;
        }
        memcpy(out + n, p, k);
        n += k;
        return true;
    };
    if (!put(&cmd, 1)) {
        return FXT_ERR_FORMAT;
    }
    size_t at = 0;
    while (at < body.size()) {
        if (body[at] != FXT_ATOM_HEAD) {
            FXT_LOG("atom head mismatch: %02X != %02X", body[at], FXT_ATOM_HEAD);
            return FXT_ERR_FORMAT;
        }
        if (body.size() - at < FXT_ATOM_HEAD_SIZE) {
            FXT_LOG("atom head cut off at %zu", at);
            return FXT_ERR_FORMAT;
        }
        const uint8_t type = body[at + 2];
        const size_t len = static_cast<size_t>(body[at + 3] | (body[at + 4] << 8));
        if (body.size() - at - FXT_ATOM_HEAD_SIZE < len) {
            FXT_LOG("atom of %zu bytes runs past the request", len);
            return FXT_ERR_FORMAT;
        }
        const uint8_t* value = body.data() + at + FXT_ATOM_HEAD_SIZE;
        if (type == FXT_ATOM_INT && len != 4) {
            FXT_LOG("atom length mismatch: %02X != %02X", static_cast<unsigned>(len), 4u);
            return FXT_ERR_FORMAT;
        }
        if (type == FXT_ATOM_BOOL && len != 1) {
            FXT_LOG("atom length mismatch: %02X != %02X", static_cast<unsigned>(len), 1u);
            return FXT_ERR_FORMAT;
        }
        if (type < FXT_ATOM_INT || type > FXT_ATOM_BOOL) {
            FXT_LOG("unknown atom value type: %02X", type);
            return FXT_ERR_FORMAT;
        }
        if (cmd == 151) {
            const uint8_t lenBytes[2] = {static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>(len >> 8)};
            if (!put(lenBytes, 2)) {
                return FXT_ERR_FORMAT;
            }
        }
        if (!put(value, len)) {
            FXT_LOG("request does not fit %zu bytes", capacity);
            return FXT_ERR_FORMAT;
        }
        at += FXT_ATOM_HEAD_SIZE + len;
    }
    *length = n;
    return FXT_OK;
}

int fxt_convert_rsp_at_data_2_fxt_data(std::span<const uint8_t> reply, fxt_buffer_st* answer, size_t capacity) {
    FXT_ENTER();
    if (reply.empty() || answer == nullptr || capacity != FXT_BUF_SIZE) {
        FXT_ERR(FXT_ERR_INVALID);
        return FXT_ERR_INVALID;
    }
    memset(answer, 0, sizeof(*answer));
    const uint8_t id = reply[0];
    ReplyReader rd(reply.subspan(1));
    int32_t result = 0;
    if (!rd.beInt(&result)) {
        FXT_LOG("reply of %zu bytes has no result", reply.size());
        return FXT_ERR_INVALID;
    }
    fxt_msg_init(answer, id);
    int ret = fxt_msg_add_int(answer, 1, result);
    if (rd.done()) {
        return ret;
    }
    auto addInt = [&](uint8_t atom) {
        int32_t v = 0;
        return rd.beInt(&v) && fxt_msg_add_int(answer, atom, v) == 0;
    };
    auto addBool = [&](uint8_t atom) {
        std::span<const uint8_t> p;
        return rd.take(1, &p) && fxt_msg_add_bool(answer, atom, p[0]) == 0;
    };
    auto addFixed = [&](uint8_t atom, size_t n) {
        std::span<const uint8_t> p;
        return rd.take(n, &p) && fxt_msg_add_bytes(answer, atom, p.data(), n) == 0;
    };
    auto addSized = [&](uint8_t atom, size_t width) {
        size_t n = 0;
        std::span<const uint8_t> p;
        return rd.leLength(width, &n) && n > 0 && rd.take(n, &p) && fxt_msg_add_bytes(answer, atom, p.data(), n) == 0;
    };
    bool ok = true;
    switch (id) {
        case 8:
            ok = addFixed(21, 15);
            break;
        case 24:
            ok = addInt(12) && addSized(4, 4);
            break;
        case 26:
            ok = addInt(13);
            break;
        case 46:
            ok = addInt(19) && addFixed(18, 64);
            break;
        case 48:
        case 62:
        case 114:
            ok = addSized(4, 4);
            break;
        case 60:
            ok = addInt(24);
            break;
        case 78:
            ok = addSized(34, 4);
            break;
        case 100:
            ok = addBool(41);
            break;
        case 106:
            ok = addSized(43, 4);
            break;
        case 110:
            ok = addBool(44);
            break;
        case 152:
        case 221:
            ok = addSized(62, 2);
            break;
        default:
            break;
    }
    if (!ok) {
        FXT_LOG("reply %d is shorter than it says, or does not fit an answer", id);
        return FXT_ERR_INVALID;
    }
    return ret;
}

int fxt_modem_handle_req(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    FXT_CHECK_ARGS(source, request, answer);
    if (fxt_no_cp != 0) {
        FXT_WARN("no CP.");
        return FXT_ERR_NO_CP;
    }
    memset(&g_ctx.m_at_data_buf, 0, sizeof(g_ctx.m_at_data_buf));
    memset(&g_ctx.m_at_cmd_buf, 0, sizeof(g_ctx.m_at_cmd_buf));
    size_t dataLen = 0;
    int ret = fxt_convert_req_fxt_data_2_at_data(fxt_req(request), g_ctx.m_at_data_buf.m_buf_a, FXT_BUF_SIZE, &dataLen);
    if (ret != 0) {
        return ret;
    }
    if (dataLen > FXT_TUNNEL_MAX_DATA) {
        FXT_LOG("%zu data bytes: the modem service takes at most %zu", dataLen, FXT_TUNNEL_MAX_DATA);
        return FXT_ERR_FORMAT;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* cmd = reinterpret_cast<char*>(g_ctx.m_at_cmd_buf.m_buf_a);
    size_t len = sizeof(kTunnelPrefix) - 1;
    memcpy(cmd, kTunnelPrefix, len);
    for (size_t i = 0; i < dataLen; ++i) {
        cmd[len++] = kDigits[g_ctx.m_at_data_buf.m_buf_a[i] >> 4];
        cmd[len++] = kDigits[g_ctx.m_at_data_buf.m_buf_a[i] & 0xF];
    }
    cmd[len++] = '\r';
    g_ctx.m_at_cmd_buf.m_buf_len = static_cast<uint32_t>(len);
    ret = write_at(cmd, len);
    if (ret != 0) {
        return ret;
    }
    fxt_buffer_st& rd = g_ctx.m_at_read_buf;
    memset(&rd, 0, sizeof(rd));
    int result = FXT_OK;
    for (;;) {
        ret = readMore(&rd);
        if (ret != 0) {
            return ret;
        }
        std::string_view text = accumulated(rd);
        const size_t head = text.find(kReplyHead);
        const size_t end = head == std::string_view::npos ? head : text.find("\r\n", head + kReplyHead.size());
        if (end != std::string_view::npos) {
            const std::string_view hex = text.substr(head + kReplyHead.size(), end - head - kReplyHead.size());
            fxt_buffer_st& data = g_ctx.m_at_rsp_buf;
            memset(&data, 0, sizeof(data));
            size_t n = 0;
            for (size_t i = 0; i < hex.size() && n < FXT_BUF_SIZE; i += 2, ++n) {
                // A character that is no hex digit counts as 0, as a missing last one does.
                const int hi = std::max(fxt_hex_digit(hex[i]), 0);
                const int lo = i + 1 < hex.size() ? std::max(fxt_hex_digit(hex[i + 1]), 0) : 0;
                data.m_buf_a[n] = static_cast<uint8_t>((hi << 4) | lo);
            }
            data.m_buf_len = static_cast<uint32_t>(n);
            // The reply line goes, so that the final result is looked for in what is left.
            const size_t lineEnd = end + 2;
            memmove(rd.m_buf_a + head, rd.m_buf_a + lineEnd, rd.m_buf_len - lineEnd);
            rd.m_buf_len -= static_cast<uint32_t>(lineEnd - head);
            rd.m_buf_a[rd.m_buf_len] = 0;
            text = accumulated(rd);
            memset(answer, 0, sizeof(*answer));
            result = fxt_convert_rsp_at_data_2_fxt_data({data.m_buf_a, n}, answer, FXT_BUF_SIZE);
            if (result == 0) {
                result = fxt_handle_send_rsp(source, answer);
            }
        }
        if (text.find("OK") != std::string_view::npos) {
            return result;
        }
        if (hasError(text)) {
            return FXT_ERR_FORMAT;
        }
    }
}

int fxt_hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
