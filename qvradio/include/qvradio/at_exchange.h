#pragma once
// One short AT exchange on a port of rvxd, for programs that send a command or two and do not keep a channel
// (and its reader thread) for reports: open the port, speak first, send, read the answer to its final line or
// a time limit, close.
//
// rvxd gives a port a modem channel, and with it the modem's answers, once something came on it, and a port
// may still hold what an earlier user left unread. So the port is first sent a plain "AT", whose answer is
// read and dropped; the command's answer then starts clean.
//
// An AtPort belongs to one thread at a time. Log tag "LMCDEVICE", as the rest of the device layer.

#include <chrono>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace qvradio {

/// How an exchange ended.
enum class AtEnd {
    Final,        ///< a final result line came ("OK", "ERROR", "+CME ERROR: ...", or the caller's end mark)
    TimedOut,     ///< no final line within the limit
    NotOpen,      ///< the port could not be opened
    WriteFailed,  ///< the command could not be written whole
    ReadFailed,   ///< the port went away while the answer was awaited
};

struct AtAnswer {
    AtEnd end = AtEnd::NotOpen;
    std::string text;  ///< what came after the command, as it came (at most kAtAnswerMax bytes)
    std::string last;  ///< the final line, without its line ends (empty unless end is Final)
    int error = 0;     ///< the errno of a failed open, write or read

    /// A final "OK".
    bool ok() const { return end == AtEnd::Final && last == "OK"; }
};

/// The most of an answer that is kept; a longer one is cut, and its end still found.
inline constexpr size_t kAtAnswerMax = 4096;
/// How long the first "AT" may take to be answered.
inline constexpr std::chrono::milliseconds kAtProbeLimit{2000};

class AtPort {
public:
    /// Opens `path` read-write, trying `tries` times (at least once) 1 s apart, and speaks first. A port that
    /// cannot be opened leaves the AtPort closed; its exchanges then end NotOpen with the open's errno.
    explicit AtPort(const char* path, int tries = 1);

    bool isOpen() const { return mFd.valid(); }

    /// Writes `command` as given (ending in CR or CR LF) and reads its answer until a final line, or a line
    /// that begins with `endMark` when that is not empty, or until `limit` has passed.
    AtAnswer exchange(std::string_view command, std::chrono::milliseconds limit, std::string_view endMark = {});

private:
    AtAnswer readAnswer(std::chrono::milliseconds limit, std::string_view endMark);

    int mError = 0;  // before mFd: the open sets it
    common::UniqueFd mFd;
};

/// Opens `path` (once), sends `command`, reads its answer as AtPort::exchange does, and closes the port.
AtAnswer atExchange(const char* path, std::string_view command, std::chrono::milliseconds limit,
                    std::string_view endMark = {});

}  // namespace qvradio
