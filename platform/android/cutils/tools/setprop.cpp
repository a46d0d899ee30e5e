// setprop NAME VALUE: sets a system property, or says in one line why it cannot.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string_view>

#include <cutils/PropertyProtocol.h>
#include <cutils/properties.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: setprop NAME VALUE\n");
        return 1;
    }
    const char* name = argv[1];
    const char* value = argv[2];
    // The same checks as init's, made here first so that the message can say what is wrong.
    if (!property::validName(name)) {
        fprintf(stderr, "setprop: %s: %s\n", name, property::statusText(property::Status::BadName));
        return 1;
    }
    if (!property::validValue(value)) {
        fprintf(stderr, "setprop: %s: %s\n", name, property::statusText(property::Status::ValueTooLong));
        return 1;
    }
    if (property_set(name, value) != 0) {
        const char* why = errno == EROFS ? property::statusText(property::Status::ReadOnly)
                          : errno == EIO ? "init refused it (see /dev/log/main)"
                                         : strerror(errno);
        fprintf(stderr, "setprop: failed to set %s to '%s': %s\n", name, value, why);
        return 1;
    }
    return 0;
}
