// Restores a factory file from its back-up copy beside it. The copy is written to a new file and renamed
// over the damaged one, so a kill during the restore leaves the old file or the whole copy.
#include <string>

#include "common/FileIo.h"
#include "rvx/rvx_adapter.h"

int tp_os_fxt_file_recover(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    std::string backup;
    if (common::readFile(std::string(path) + ".bak", backup) != 0) {
        tp_os_str_printf(TP_MOD_NV, TP_LOG_ERROR, "[NV][FLOW]: no back-up of %s\n", path);
        return -1;
    }
    return common::replaceFile(path, backup, 0660) == 0 ? 0 : -1;
}
