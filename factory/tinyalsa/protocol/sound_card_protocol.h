#pragma once
// How our tinyalsa reaches a sound card: a stream connection to the card's local socket, one per mixer or PCM
// handle. Every request is a line of tab-separated words; every answer a line "ok ..." or "error <errno>",
// words again separated by tabs. Bytes of a PCM stream follow their line.
//
// The first line says what the connection is for:
//   mixer
//   pcm <device> <in|out> <channels> <rate> <period size> <period count> <start threshold>   -> ok
// On a mixer connection:
//   list -> ok <count>, then one answer line per control:
//           ok <id> <name> <bool|int|enum> <value count> <min> <max> [<enum text>...]
//   set <id> <index> <value>   setenum <id> <text>   get <id> <index> -> ok <value>
// On a PCM connection:
//   read <bytes>  -> ok <bytes>, then the bytes (capture)
//   write <bytes>, then the bytes -> ok <frames taken> <frames available> (playback; what did not fit is
//                                    not taken and is sent again)
//   avail -> ok <frames available>

#include <string>
#include <vector>

namespace sound_card {

/// The tab-separated words of a line (one empty word for an empty line).
inline std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        words.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return words;
        }
        start = tab + 1;
    }
}

/// The words as one line, tab-separated, with its line feed.
inline std::string joinFields(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) {
        line += (line.empty() ? "" : "\t") + w;
    }
    return line + "\n";
}

/// The socket of card 0. Only the board's simulated card serves it.
inline constexpr const char* kCard0Socket = "/dev/snd/card0";

}  // namespace sound_card
