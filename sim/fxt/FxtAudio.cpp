// Stands in for the unit's player fxt-audio: records its arguments in /dev/log/fxt-audio, writes its pid
// to /tmp/fxt-audio.pid as the player does, and ends with the status set in /data/sim/fxt/fxt-audio
// (0 when nothing is set).

#include <unistd.h>

#include <string>

#include "Recorder.h"
#include "common/FileIo.h"

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    fxt_double::record("fxt-audio", line);
    common::replaceFile("/tmp/fxt-audio.pid", std::to_string(getpid()) + "\n", 0644);
    return fxt_double::settingInt("fxt-audio", 0);
}
