// log [-p PRIORITY] [-t TAG] MESSAGE...: writes one line to the Android log from a shell (priority V D I W E F,
// default I; tag "log" by default).

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <android/log.h>

int main(int argc, char** argv) {
    constexpr std::string_view kLetters = "VDIWEF";
    int priority = ANDROID_LOG_INFO;
    const char* tag = "log";
    for (int opt; (opt = getopt(argc, argv, "p:t:")) != -1;) {
        if (opt == 'p' && strlen(optarg) == 1 &&
            kLetters.find(static_cast<char>(toupper(optarg[0]))) != kLetters.npos) {
            priority = ANDROID_LOG_VERBOSE + static_cast<int>(kLetters.find(static_cast<char>(toupper(optarg[0]))));
        } else if (opt == 't') {
            tag = optarg;
        } else {
            fprintf(stderr, "usage: log [-p V|D|I|W|E|F] [-t TAG] MESSAGE...\n");
            return 1;
        }
    }
    std::string message;
    for (int i = optind; i < argc; ++i) {
        message += (i > optind ? " " : "");
        message += argv[i];
    }
    return __android_log_write(priority, tag, message.c_str()) < 0 ? 1 : 0;
}
