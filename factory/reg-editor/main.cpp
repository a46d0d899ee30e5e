#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "RegEditor.h"
#include "tolva/ureg.h"

int main() {
    const int fd = open(tolva::kUregDevice, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        printf("open device : %s failed\n", tolva::kUregDevice);
        return 1;
    }
    const int status = reg_editor::RegEditor(fd, stdin, stdout, stderr).run();
    close(fd);
    return status;
}
