#pragma once
// The hwk tool: a technician's command line for the device-test operations. One run handles one command: the
// main thread writes the command text into the named pipe hwk_fifo of the working folder, and a server thread
// reads it back, finds it in the command table and runs it.

#include <string>

namespace hwk {

/// What the server does with a received text: the usage when it holds "usage", then the first table row whose
/// group and command both occur in it, with the text after the command as parameter.
void serveCommand(const std::string& text);

/// The whole tool: 0 once the server has handled the text, 1 when the pipe fails.
int runTool(int argc, char** argv);

}  // namespace hwk
