#pragma once
// Copying what a USB stick holds into the data partition, without a command shell: a name with blanks or
// shell characters is one file name and nothing more.
//
// Every file is written beside its destination and renamed over it, so an existing file is replaced whole
// (never half-written, and never written through a link that stands where the new file goes). Only regular
// files and folders are copied; links and device nodes on the stick are skipped and logged, and a link on the
// way to a named file or folder makes it unreadable: the stick cannot name what lies outside it.

#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace usb_provision {

/// The last component of `path` (trailing slashes ignored): "dir/a b.txt" gives "a b.txt".
std::string_view baseName(std::string_view path);

/// True when `value`, a path relative to the stick's mount point, stays below it: it has a name and no ".."
/// component.
bool staysBelow(std::string_view value);

/// Opens `relative` below the folder `root` one component at a time, following no link on the way nor at
/// its end (ELOOP) and taking no ".." (EACCES): what it opens lies inside `root`, whatever links the stick
/// holds. A fifo or device node is opened without blocking. The descriptor, or none with errno set.
common::UniqueFd openBelow(const std::string& root, std::string_view relative);

/// Copies the regular file `relative` below `root` to `destDir`/<its name>, replacing a file of that name.
/// 0, or -errno.
int copyFileInto(const std::string& root, std::string_view relative, const std::string& destDir);

/// Copies the folder `relative` below `root` with all it holds to `destDir`/<its name>, replacing files of the
/// same names and keeping the others. Goes on past a failing entry. 0, or the -errno of the first failure.
int copyTreeInto(const std::string& root, std::string_view relative, const std::string& destDir);

/// Creates `path` and its missing parents as folders (mode 0755). 0, or -errno.
int makeDirs(const std::string& path);

}  // namespace usb_provision
