// logcat [-b BUFFER]... [-v FORMAT]... [-f FILE [-r KBYTES] [-n COUNT]] [-s] [-d] [TAG:PRIORITY]...
//
// Prints the board's Android log (the files of /dev/log, see <android/log.h>) and then follows it as lines come.
// Lines come out as they are stored, in the threadtime form, whatever -v asks. -b chooses buffers (main and system
// by default); -f writes to FILE instead, which with -r is rotated every KBYTES (FILE.1 the newest of COUNT old
// ones, 4 by default); -d prints what is there and ends. Filters "TAG:P" (P one of V D I W E F S, "*" any tag)
// show a tag from priority P up; -s makes every other tag silent.

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kBuffers[] = {"main", "radio", "events", "system"};
constexpr std::string_view kPriorities = "VDIWEFS";

struct Source {
    std::string path;
    int fd = -1;
    std::string pending;  // the start of a line still being written
};

class Output {
public:
    bool open(const std::string& path, long rotateBytes, int count) {
        mPath = path;
        mRotateBytes = rotateBytes;
        mCount = count;
        return reopen();
    }

    void write(std::string_view line) {
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(mFd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
        mWritten += static_cast<long>(line.size());
        if (!mPath.empty() && mRotateBytes > 0 && mWritten >= mRotateBytes) {
            rotate();
        }
    }

private:
    bool reopen() {
        if (mPath.empty()) {
            return true;
        }
        if (mFd != STDOUT_FILENO) {
            ::close(mFd);
        }
        mFd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        struct stat st {};
        mWritten = mFd >= 0 && ::fstat(mFd, &st) == 0 ? st.st_size : 0;
        return mFd >= 0;
    }

    void rotate() {
        for (int i = mCount; i > 1; --i) {
            ::rename((mPath + "." + std::to_string(i - 1)).c_str(), (mPath + "." + std::to_string(i)).c_str());
        }
        if (mCount > 0) {
            ::rename(mPath.c_str(), (mPath + ".1").c_str());
        } else {
            ::truncate(mPath.c_str(), 0);
        }
        reopen();
    }

    int mFd = STDOUT_FILENO;
    std::string mPath;
    long mRotateBytes = 0;
    long mWritten = 0;
    int mCount = 4;
};

class Filter {
public:
    void silenceOthers() { mDefault = 'S'; }

    bool add(std::string_view rule) {
        const size_t colon = rule.rfind(':');
        const std::string tag(rule.substr(0, colon));
        const char priority = colon == std::string_view::npos || colon + 2 != rule.size() ? 'V' : rule[colon + 1];
        if (tag.empty() || kPriorities.find(priority) == std::string_view::npos) {
            return false;
        }
        (tag == "*" ? mDefault : mTags[tag]) = priority;
        return true;
    }

    /// A stored line: "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text".
    bool shows(std::string_view line) const {
        size_t pos = 0;
        for (int field = 0; field < 4; ++field) {
            pos = line.find_first_not_of(' ', pos);
            pos = pos == std::string_view::npos ? pos : line.find(' ', pos);
            if (pos == std::string_view::npos) {
                return mDefault != 'S';  // not a log line (a service's own text): shown unless all is silent
            }
        }
        const size_t letter = line.find_first_not_of(' ', pos);
        if (letter == std::string_view::npos || letter + 2 >= line.size()) {
            return mDefault != 'S';
        }
        const size_t tagEnd = line.find(": ", letter + 2);
        const std::string tag(line.substr(letter + 2, tagEnd - (letter + 2)));
        const auto it = mTags.find(tag);
        const char wanted = it != mTags.end() ? it->second : mDefault;
        return wanted != 'S' && kPriorities.find(line[letter]) >= kPriorities.find(wanted);
    }

private:
    char mDefault = 'V';
    std::map<std::string, char> mTags;
};

void drain(Source& source, const Filter& filter, Output& output) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(source.fd, buffer, sizeof(buffer));
        if (n <= 0) {
            return;
        }
        source.pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = source.pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line(source.pending.data() + start, end + 1 - start);
            if (filter.shows(line)) {
                output.write(line);
            }
        }
        source.pending.erase(0, start);
    }
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: logcat [-b BUFFER]... [-v FORMAT]... [-f FILE [-r KBYTES] [-n COUNT]] [-s] [-d] [TAG:P]...\n");
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> buffers;
    std::string file;
    long rotateKbytes = 0;
    int count = 4;
    bool dump = false;
    Filter filter;
    for (int opt; (opt = getopt(argc, argv, "b:v:f:r:n:sd")) != -1;) {
        switch (opt) {
            case 'b': {
                const bool known =
                    std::find(std::begin(kBuffers), std::end(kBuffers), std::string_view(optarg)) != std::end(kBuffers);
                if (!known) {
                    fprintf(stderr, "logcat: no buffer '%s'\n", optarg);
                    return 1;
                }
                buffers.emplace_back(optarg);
                break;
            }
            case 'v':
                break;  // lines keep the form they are stored in
            case 'f':
                file = optarg;
                break;
            case 'r':
                rotateKbytes = strtol(optarg, nullptr, 10);
                break;
            case 'n':
                count = static_cast<int>(strtol(optarg, nullptr, 10));
                break;
            case 's':
                filter.silenceOthers();
                break;
            case 'd':
                dump = true;
                break;
            default:
                usage();
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!filter.add(argv[i])) {
            fprintf(stderr, "logcat: bad filter '%s'\n", argv[i]);
            return 1;
        }
    }
    if (buffers.empty()) {
        buffers = {"main", "system"};
    }
    Output output;
    if (!file.empty() && !output.open(file, rotateKbytes * 1024, count)) {
        fprintf(stderr, "logcat: cannot open %s: %s\n", file.c_str(), strerror(errno));
        return 1;
    }
    const int notify = dump ? -1 : inotify_init1(IN_CLOEXEC);
    std::vector<Source> sources;
    for (const std::string& name : buffers) {
        Source source;
        source.path = "/dev/log/" + name;
        source.fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.fd < 0) {
            fprintf(stderr, "logcat: cannot read %s: %s\n", source.path.c_str(), strerror(errno));
            return 1;
        }
        if (notify >= 0) {
            inotify_add_watch(notify, source.path.c_str(), IN_MODIFY);
        }
        sources.push_back(std::move(source));
    }
    for (;;) {
        for (Source& source : sources) {
            drain(source, filter, output);
        }
        if (dump) {
            return 0;
        }
        // Wait until a log grows.
        char events[4096];
        if (read(notify, events, sizeof(events)) < 0 && errno != EINTR) {
            return 1;
        }
    }
}
