#pragma once
// The event-log switch that the log services keep in /data/etc/elogcfg.txt. Two writers keep it in two forms:
// the log client writes the switch as a 4-byte integer, the AT layer as the line "1\n" or "0\n". Both read here.

/// Where the switch is kept.
inline constexpr const char* kElogCfgPath = "/data/etc/elogcfg.txt";

/// The switch in `path`: 1 on, 0 off (or another integer written so). -1 when the file is missing or holds
/// neither form.
int pub_read_elog_switch(const char* path = kElogCfgPath);
