#pragma once
// Copying what a USB stick holds into the data partition, without a command shell: a name with blanks or
// shell characters is one file name and nothing more.
//
// Every file is written beside its destination and renamed over it, so an existing file is replaced whole
// (never half-written, and never written through a link that stands where the new file goes). Only regular
// files and folders are copied; links and device nodes on the stick are skipped and logged.

#include <string>
#include <string_view>

namespace usb_provision {

/// The last component of `path` (trailing slashes ignored): "dir/a b.txt" gives "a b.txt".
std::string_view baseName(std::string_view path);

/// True when `value`, a path relative to the stick's mount point, stays below it: it has a name and no ".."
/// component.
bool staysBelow(std::string_view value);

/// Copies the regular file `source` to `destDir`/<its name>, replacing a file of that name. 0, or -errno.
int copyFileInto(const std::string& source, const std::string& destDir);

/// Copies the folder `source` with all it holds to `destDir`/<its name>, replacing files of the same names and
/// keeping the others. Goes on past a failing entry. 0, or the -errno of the first failure.
int copyTreeInto(const std::string& source, const std::string& destDir);

/// Creates `path` and its missing parents as folders (mode 0755). 0, or -errno.
int makeDirs(const std::string& path);

}  // namespace usb_provision
