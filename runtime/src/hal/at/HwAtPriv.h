#pragma once
// What the modules of the modem's operation table share: its private record, the command-line builder that keeps
// outside text from changing a command, and the reply parsing.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "runtime/AtRdwr.h"
#include "runtime/HwAt.h"

namespace runtime::at {

struct priv_data_t {
    at_rdwr_t* p_at_rdwr = nullptr;
    // Published after the channel is open; the reader thread reads them.
    std::atomic<hw_at_event_cb_fp> at_event_cb{nullptr};
    std::atomic<void*> p_at_event_cb_ctx{nullptr};
};

priv_data_t* privOf(hw_at_t* handle);

/// The longest command line, its "\r\n" included.
inline constexpr size_t MAX_AT_CMD_LEN = 127;
/// Reply buffer of one query.
inline constexpr unsigned AT_REPLY_BUF_SIZE = 256;

/// Builds one command line. Outside text goes in through quoted() or unquoted(), which refuse what would end the
/// argument or the command early; finish() refuses a line too long for its line end.
class AtLine {
public:
    explicit AtLine(const char* word);
    AtLine& raw(const char* text);
    AtLine& number(int value);
    AtLine& hex2(int value);
    /// Between double quotes: no double quote and no control character.
    AtLine& quoted(const char* text);
    /// As it stands: no ';', no double quote and no control character.
    AtLine& unquoted(const char* text);
    /// Appends "\r\n". False when the text was refused or is too long.
    bool finish();
    bool ok() const { return mOk; }
    size_t length() const { return mLen; }
    const char* text() const { return mText; }

private:
    void append(const char* text, size_t n);

    char mText[MAX_AT_CMD_LEN + 1] = {};
    size_t mLen = 0;
    bool mOk = true;
};

/// Sends a setting (written, not awaited). Logs a failure naming `handler`.
int sendSetting(priv_data_t* priv, AtLine& line, const char* handler);
/// Sends a query awaiting `keywords`; the reply text in `reply`.
int sendQuery(priv_data_t* priv, AtLine& line, const char* keywords, const char* handler, char* reply, unsigned size);

using Values = char[MAX_AT_RET_NUM][256];

/// Splits what follows `header` in `reply` (up to the end of its line) at commas. The value count; -6 when the
/// header is missing or nothing follows it (logged).
int splitReply(const char* reply, const char* header, Values& values);
/// Splits `text` (up to its line end) at commas into at most 32 values of 255 characters; the count.
int splitValues(const char* text, Values& values);
/// A decimal integer: leading blanks skipped, ends at the first non-digit.
int toInt(const char* value);
/// The number after the first double quote; INVALID_LONG_VALUE when there is none.
int quotedToInt(const char* value);
/// The text between the first double quote and the next (without quotes: the whole value) into `out`.
/// False when it does not fit into `size` - 1 characters.
bool unquote(const char* value, char* out, size_t size);

/// The raw pass-through of the operation table.
int hw_at_send_command(hw_at_t* handle, const char* p_cmd, char* p_ret, unsigned size);
/// Copies at most `size` - 1 characters of `text` and a terminator.
inline void copyText(char* out, size_t size, const char* text) {
    size_t n = 0;
    while (n + 1 < size && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

/// One row of the known command words; `form` QUERY 0, VALUE 1, HELP 2.
int runKnownCommand(hw_at_t* handle, const char* word, const char* p_cmd, int form, char* p_ret, unsigned size);

// The event logger and its FTP server, switched on the board itself.
bool elogRunning();
bool ftpServerRunning();
int switchElog(bool on);
int switchFtpServer(bool on);

/// The line callback of the channel: turns reports into events.
void parse_and_notify_event(const char* p_recv_buf, void* p_context);
int check_and_parse_radio_params(Values& values, int ret_num, radio_params_t* p_params);

}  // namespace runtime::at
