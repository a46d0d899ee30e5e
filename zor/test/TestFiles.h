#pragma once
// Small files for tests, written under the board's private /tmp.

#include <chrono>
#include <fstream>
#include <thread>

#include <string>
#include "common/FileIo.h"

namespace zor::test {

inline std::string writeAt(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::trunc | std::ios::binary) << content;
    return path;
}

inline std::string writeFile(const std::string& name, const std::string& content) {
    return writeAt("/tmp/" + name, content);
}

inline std::string readFileText(const std::string& path) {
    std::string text;
    common::readFile(path, text);
    return text;
}

/// Waits (generously) until the file holds `content`, as a LED written by another thread does.
inline bool waitForFileText(const std::string& path, const std::string& content,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (readFileText(path) != content) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// The settings a daemon test starts from: the modem on /dev/TTYRVX21, channels 1 to 11 of 2.4 GHz.
inline void writeStandardSettings() {
    writeFile("sw.xml", "<zor><ATDevName>/dev/TTYRVX21</ATDevName><LogLevel>off</LogLevel></zor>");
    writeFile("dev.xml",
              "<zor><Component Name=\"\"><PeerComponent TypeName=\"OFDM\" EthName=\"eth0\" NetworkID=\"0\" "
              "BandType=\"2.4G\" IP=\"192.168.1.1\" EnableFlag=\"true\"/></Component></zor>");
    std::string freq = "<zor>";
    for (int ch = 1; ch <= 11; ++ch) {
        freq +=
            "<Component Channel=\"" + std::to_string(ch) + "\" FreqValue=\"" + std::to_string(2407 + 5 * ch) + "\"/>";
    }
    writeFile("freq.xml", freq + "</zor>");
    writeFile("chan.xml",
              "<zor><Component AeraName=\"CN\" Number=\"3\"><PeerComponent Channel=\"1\"/>"
              "<PeerComponent Channel=\"6\"/><PeerComponent Channel=\"11\"/></Component></zor>");
}

}  // namespace zor::test
