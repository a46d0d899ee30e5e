// Stands in for the unit's `am`: each call appends one line to /dev/log/am holding its arguments, quoted as a
// POSIX shell would need them (Python's shlex.split gives them back), and succeeds. A test reads the file to
// see which broadcasts a program sent, with which extras, in which order.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/FileIo.h"

namespace {

constexpr const char* kRecord = "/dev/log/am";

bool plain(std::string_view arg) {
    if (arg.empty()) {
        return false;
    }
    for (const char c : arg) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
        if (!safe) {
            return false;
        }
    }
    return true;
}

void appendQuoted(std::string& line, std::string_view arg) {
    if (plain(arg)) {
        line += arg;
        return;
    }
    line += '\'';
    for (const char c : arg) {
        if (c == '\'') {
            line += "'\"'\"'";
        } else {
            line += c;
        }
    }
    line += '\'';
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        appendQuoted(line, argv[i]);
    }
    line += '\n';
    // One write to a file opened for appending: lines of callers running side by side never mix.
    const int fd = ::open(kRecord, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        perror(kRecord);
        return 1;
    }
    ::fchmod(fd, 0666);  // callers of other users append too
    const int err = common::writeAll(fd, line);
    ::close(fd);
    if (err != 0) {
        fprintf(stderr, "%s: write failed\n", kRecord);
        return 1;
    }
    return 0;
}
