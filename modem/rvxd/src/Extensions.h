#pragma once
// The built-in AT extension plug-ins: modem exceptions, flash access to the NV files, and the cloud
// broadcasts of network registration and call ends.

#include "Atiext.h"

namespace rvxd {

/// The pre-registered entry of a plug-in for a phone.
atiext_aep_st aep_modem_entry(int phone);
atiext_aep_st aep_flashacc_entry(int phone);
atiext_aep_st aep_cloud_entry(int phone);

int g_aep_flashacc_update_hls_datas(int phone);
int tp_aep_cloud_read_network_reg_data();
/// Socket links (role 2): tells the peer and the modem that the socket channels end.
int tp_socket_send_close_channel_info();
/// Sets up the sockets of the configured role.
void tp_socket_init_by_role();

/// Starts a program by argument vector, without a shell and without waiting. With `reap` false the caller
/// waits for it and gets its pid; otherwise it runs detached and the result is 0. -1 when it cannot start.
int rvx_spawn(const char* const argv[], bool reap = true);

}  // namespace rvxd
