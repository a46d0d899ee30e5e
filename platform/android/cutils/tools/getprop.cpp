// getprop [NAME [DEFAULT]]: prints the value of NAME (or DEFAULT, or an empty line), or every property as
// "[name]: [value]" lines.

#include <stdio.h>

#include <cutils/properties.h>

int main(int argc, char** argv) {
    if (argc > 3) {
        fprintf(stderr, "usage: getprop [NAME [DEFAULT]]\n");
        return 1;
    }
    if (argc == 1) {
        const int ret = property_list(
            [](const char* key, const char* value, void*) { printf("[%s]: [%s]\n", key, value); }, nullptr);
        if (ret != 0) {
            perror("getprop: cannot list the properties");
            return 1;
        }
        return 0;
    }
    char value[PROPERTY_VALUE_MAX];
    property_get(argv[1], value, argc == 3 ? argv[2] : "");
    printf("%s\n", value);
    return 0;
}
