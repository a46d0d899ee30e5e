#pragma once
// The catalogue of this daemon's commands: the texts "KOV_" plus each command's name, searched by the text that
// begins a PARAM_EXT value. Built by the main thread at start-up before any link exists and read without a lock
// afterwards; while it is not built every lookup yields 0, so no frame counts as a daemon command.

#include <string_view>

namespace runtime {
class CommandCatalogue;
}

namespace kov {

class MsgManager {
public:
    /// Builds the catalogue; 0 (also when already built).
    static int initialize();
    static int deinitialize();

    /// The identifier whose text `text` begins with; 0 for none or before initialize().
    static int msgString2Id(std::string_view text);
    /// The text of 1..79, "Unknown" for any other value.
    static std::string_view msgId2String(int id);
    /// The catalogue while it is built, else null.
    static const runtime::CommandCatalogue* getCatalogue();
};

}  // namespace kov
