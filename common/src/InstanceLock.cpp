#include "common/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/FileIo.h"

namespace common {

int lockInstance(const std::string& path, UniqueFd& held) {
    // No O_TRUNC: the holder's pid stays in the file while a second instance looks.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        return -errno;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return -errno;
    }
    // The pid is only for a reader; the lock does its work without it.
    if (::ftruncate(fd.get(), 0) == 0) {
        (void)writeAll(fd.get(), std::to_string(::getpid()) + "\n");
    }
    held = std::move(fd);
    return 0;
}

}  // namespace common
