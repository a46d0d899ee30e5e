#include "qv_pex_pub/pub_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/SerialLine.h"
#include "pub_log.h"
#include "qv_pex_pub/pub_status.h"
#include "qv_pex_pub/pub_util.h"

using namespace qv_pex_pub;

namespace {

// Android's system user and radio group own the published slave.
constexpr uid_t kPtyOwner = 1000;
constexpr gid_t kPtyGroup = 1001;

/// The slave's name from the system into m_pts_name_a (cut to fit, as a published link does not need it whole).
int takeSlaveName(pub_pty_st* pty, bool mustFit) {
    char name[128];
    if (ptsname_r(pty->m_ptm_fd, name, sizeof(name)) != 0) {
        PUB_SYSCALL_ERR("ptsname_r");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    const size_t len = strlen(name);
    if (len > sizeof(pty->m_pts_name_a) - 1) {
        PUB_LOG("WARNING !");
        PUB_LOG("[PTY]%zu > %zu", len, sizeof(pty->m_pts_name_a) - 1);
        // A client told a cut name would open another terminal.
        if (mustFit) {
            PUB_ERR(PUB_ERR_TOO_LONG);
            return PUB_ERR_TOO_LONG;
        }
    }
    memset(pty->m_pts_name_a, 0, sizeof(pty->m_pts_name_a));
    memcpy(pty->m_pts_name_a, name, std::min(len, sizeof(pty->m_pts_name_a) - 1));
    return PUB_OK;
}

/// Mode 0660 and owner 1000:1001 on `path`; chmod and chown follow a link, so both land on the slave device.
int setSlaveAccess(const char* path) {
    if (chmod(path, 0660) != 0) {
        PUB_SYSCALL_ERR("chmod");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    if (chown(path, kPtyOwner, kPtyGroup) != 0) {
        PUB_SYSCALL_ERR("chown");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    return PUB_OK;
}

int createPtsMapping(pub_pty_st* pty) {
    if (pty->m_pts_mapping_name_a[0] == '\0') {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    if (const int ret = takeSlaveName(pty, false); ret != PUB_OK) {
        return ret;
    }
    const char* link = pty->m_pts_mapping_name_a;
    if (unlink(link) != 0 && errno != ENOENT) {
        PUB_LOG("remove old %s: %d", link, errno);
    }
    if (symlink(pty->m_pts_name_a, link) != 0) {
        PUB_LOG("[PTY]map %s -> %s failed", link, pty->m_pts_name_a);
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    return setSlaveAccess(link);
}

int setPtmAttr(int fd) {
    common::SerialSettings raw;
    raw.input.clear = common::kAllFlags;
    raw.output.clear = OPOST | OLCUC | OCRNL | ONOCR | ONLRET;
    raw.local.clear = ISIG | ICANON | ECHO | ECHOE;
    if (const common::SerialStep failed = common::applySerialSettings(fd, raw); failed != common::SerialStep::kNone) {
        PUB_SYSCALL_ERR(common::serialStepCall(failed));
        return PUB_ERR_SYSCALL;
    }
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        PUB_SYSCALL_ERR("unlockpt");
        return PUB_ERR_SYSCALL;
    }
    return PUB_OK;
}

/// Both forms of the open; `publish` chooses between a link at m_pts_mapping_name_a and the bare slave name.
int openPty(pub_pty_st* pty, bool publish) {
    if (pty == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    if (pty->m_is_open) {
        pub_pty_close(pty);
    }
    if (!publish) {
        pty->m_pts_mapping_name_a[0] = '\0';
    }
    pty->m_ptm_fd = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->m_ptm_fd < 0) {
        PUB_SYSCALL_ERR("open");
        PUB_ERR(PUB_ERR_SYSCALL);
        pty->m_ptm_fd = -1;
        return PUB_ERR_SYSCALL;
    }
    pty->m_is_open = 1;
    int ret = PUB_OK;
    if (publish) {
        ret = createPtsMapping(pty);
        if (ret != PUB_OK) {
            pub_pty_delete_mapping(pty);
        }
    } else {
        ret = takeSlaveName(pty, true);
        if (ret == PUB_OK) {
            ret = setSlaveAccess(pty->m_pts_name_a);
        }
    }
    if (ret == PUB_OK) {
        ret = setPtmAttr(pty->m_ptm_fd);
    }
    if (ret == PUB_OK && pty->is_nonblock_mode) {
        ret = pub_util_set_fd_mode(pty->m_ptm_fd, 1);
    }
    if (ret != PUB_OK) {
        PUB_ERR(ret);
        pub_pty_close(pty);
        return ret;
    }
    PUB_LOG("mapping %s %s, ptm fd %d, pts %s", pty->m_pts_mapping_name_a,
            access(pty->m_pts_mapping_name_a, F_OK) == 0 ? "exists" : "missing", pty->m_ptm_fd, pty->m_pts_name_a);
    return PUB_OK;
}

}  // namespace

int pub_pty_open(pub_pty_st* pty) {
    PUB_ENTER();
    return openPty(pty, true);
}

int pub_pty_open_unpublished(pub_pty_st* pty) {
    PUB_ENTER();
    return openPty(pty, false);
}

int pub_pty_close(pub_pty_st* pty) {
    PUB_ENTER();
    if (pty == nullptr || !pty->m_is_open || pty->m_ptm_fd < 0) {
        return PUB_ERR_FAIL;
    }
    const int ret = pub_pty_delete_mapping(pty);
    if (ret != PUB_OK) {
        PUB_ERR(ret);
        return ret;
    }
    memset(pty->m_pts_name_a, 0, sizeof(pty->m_pts_name_a));
    close(pty->m_ptm_fd);
    pty->m_ptm_fd = -1;
    pty->m_is_open = 0;
    return PUB_OK;
}

int pub_pty_delete_mapping(pub_pty_st* pty) {
    if (pty == nullptr) {
        PUB_ERR(PUB_ERR_INVALID_PARAM);
        return PUB_ERR_INVALID_PARAM;
    }
    if (pty->m_pts_mapping_name_a[0] == '\0') {
        return PUB_OK;  // an unpublished pty
    }
    struct stat st {};
    if (lstat(pty->m_pts_mapping_name_a, &st) != 0) {
        PUB_LOG("WARNING !");
        PUB_LOG("pub_pty_delete_mapping \"%s\" does not exist", pty->m_pts_mapping_name_a);
        return PUB_OK;
    }
    if (unlink(pty->m_pts_mapping_name_a) != 0) {
        PUB_SYSCALL_ERR("unlink");
        PUB_ERR(PUB_ERR_SYSCALL);
        return PUB_ERR_SYSCALL;
    }
    return PUB_OK;
}
