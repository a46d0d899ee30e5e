#pragma once
// A pseudo-terminal whose slave is published under a fixed path (a symbolic link), so that clients open
// the same name whatever number the system gave the slave. The master is raw: no client sets it up.

#include <cstdint>

struct pub_pty_st {
    int32_t m_ptm_fd;               ///< master side; -1 after a close
    char m_pts_name_a[40];          ///< slave device name from the system
    char m_pts_mapping_name_a[28];  ///< published path, set by the caller before the open
    uint8_t is_nonblock_mode;       ///< non-zero: the master is non-blocking
    /// Set by a successful open. A zeroed record holds descriptor 0, which is standard input, not ours:
    /// this flag is what tells a record that was never opened apart.
    uint8_t m_is_open;
};

/// Opens a master, publishes the slave at m_pts_mapping_name_a (mode 0660, owner 1000:1001) and makes the
/// master raw. An open record is closed first. Returns 0, -101, -118 or the code of pub_util_set_fd_mode.
int pub_pty_open(pub_pty_st* pty);

/// Opens a master as pub_pty_open does but publishes nothing: the slave keeps its system name, which is left
/// in m_pts_name_a (and given mode 0660, owner 1000:1001), for a client that is told the name. Returns 0,
/// -101, -117 when the name does not fit m_pts_name_a, -118 or the code of pub_util_set_fd_mode.
int pub_pty_open_unpublished(pub_pty_st* pty);

/// Removes the link and closes the master. Returns 0, -1 for a record that is not open, or the code of
/// pub_pty_delete_mapping (the record then stays open).
int pub_pty_close(pub_pty_st* pty);

/// Removes the published link; 0 also when there is none. -101 for a null record, -118 on failure.
int pub_pty_delete_mapping(pub_pty_st* pty);
