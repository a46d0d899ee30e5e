/*
 * Runs a device server as a child process and talks to it in lines over its control socket.
 * start() launches the program and retries the connection; after that each operation goes through
 * command(), which sends one line of tab-separated words and blocks until one line of answer is
 * complete. A failed command leaves its reason in mError. The object owns both the connection and
 * the process, and stop() ends them together.
 */
#include "Client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "Server.h"
#include "common/FileIo.h"
#include "common/Program.h"

namespace device_sim {

namespace {

// Reverses the server's escape(): backslash n becomes a line feed, backslash t a tab, and any
// other escaped character stands for itself, so a doubled backslash gives one. A lone backslash at
// the end is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

Client Client::start() {
    Client client;
    client.mServer = common::startProgram({"/sim/device-sim", "serve", "--control", kControlSocket});
    if (client.mServer < 0) {
        return client;
    }
    // If no try succeeds by the deadline, the client returned has a process but no connection:
    // valid() is false, and its destructor still ends the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", kControlSocket);
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            client.mFd = std::move(fd);
            break;
        }
        // The server is starting: it makes its socket within milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return client;
}

// Ends the server held so far before taking over the other one. The source is left with pid -1, so
// its destructor does not kill the process that now belongs here.
Client& Client::operator=(Client&& other) noexcept {
    stop();
    mServer = std::exchange(other.mServer, -1);
    mFd = std::move(other.mFd);
    mPending = std::move(other.mPending);
    mError = std::move(other.mError);
    return *this;
}

Client::~Client() {
    stop();
}

void Client::stop() {
    mFd.reset();
    // The check matters beyond tidiness: kill() with pid -1 would signal every process the caller
    // may signal.
    if (mServer > 0) {
        kill(mServer, SIGTERM);
        common::waitProgram(mServer);
        mServer = -1;
    }
}

std::optional<std::string> Client::command(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) {
        line += (line.empty() ? "" : "\t") + w;
    }
    line += "\n";
    // MSG_NOSIGNAL turns a vanished server into a failed send; otherwise SIGPIPE would end the
    // test program.
    if (!mFd || send(mFd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        mError = "no device server";
        return std::nullopt;
    }
    size_t end;
    // An answer may arrive in pieces, so bytes gather in mPending until a line feed shows up;
    // anything after it stays for the next command.
    while ((end = mPending.find('\n')) == std::string::npos) {
        char buf[65536];
        const ssize_t n = read(mFd.get(), buf, sizeof buf);
        if (n <= 0) {
            mError = "the device server went away";
            return std::nullopt;
        }
        mPending.append(buf, static_cast<size_t>(n));
    }
    const std::string answer = mPending.substr(0, end);
    mPending.erase(0, end + 1);
    const size_t tab = answer.find('\t');
    const std::string text = tab == std::string::npos ? std::string() : unescape(answer.substr(tab + 1));
    // Without a tab the whole answer is compared with "ok", as tab is then npos.
    if (answer.compare(0, tab, "ok") != 0) {
        mError = text;
        return std::nullopt;
    }
    return text;
}

bool Client::set(const std::string& device, const std::string& key, const std::string& value) {
    return command({"set", device, key, value}).has_value();
}

std::string Client::get(const std::string& device, const std::string& key) {
    // A failure comes back as text in angle brackets, so a test's comparison shows the reason
    // instead of an empty value.
    return command({"get", device, key}).value_or("<" + mError + ">");
}

bool Client::fail(const std::string& device, const std::string& request, int error) {
    return command({"fail", device, request, std::to_string(error)}).has_value();
}

bool Client::pass(const std::string& device, const std::string& request) {
    return command({"pass", device, request}).has_value();
}

std::vector<std::string> Client::log(const std::string& device) {
    std::vector<std::string> lines;
    const std::string text = command({"log", device}).value_or("");
    size_t start = 0;
    size_t end;
    // The server ends each log line with a line feed, so no text is left over after the last one,
    // and an empty log gives an empty list.
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace device_sim
