#pragma once
// The NVRAM manager: one flat space of NV offsets over the NV files, the modem's NV cache kept in step
// with them, the factory file check and restore, pending back-up records and the back-up copy of MA.

#include <cstddef>
#include <cstdint>

namespace rvxd {

enum NvSelect : int { NVRAM_INTERNAL_SELECT = 0, NVRAM_EXTERNAL_SELECT = 1, NVRAM_USER_DATA_SELECT = 2 };

inline constexpr uint32_t NV_FXT_BASE = 0x000000;
inline constexpr uint32_t NV_DA_BASE = 0x080000;
inline constexpr uint32_t NV_MA_BASE = 0x120000;
inline constexpr uint32_t NV_BA_BASE = 0x1C0000;

// NV items that other modules read or write.
inline constexpr uint32_t NV_MASS_PRODUCTION = 0x12000D;
inline constexpr uint32_t NV_SHELL_MODE = 0x120400;
inline constexpr uint32_t NV_PHONE_CFG = 0x12040C;
inline constexpr uint32_t NV_TRANSFER_COM_MASK = 0x12043C;
inline constexpr uint32_t NV_MUX_COM_MASK = 0x120440;
inline constexpr uint32_t NV_URC_COM_ID = 0x120488;
inline constexpr uint32_t NV_URC_LINK = 0x12048C;
inline constexpr uint32_t NV_FXT_FLAG = 0x120494;
inline constexpr uint32_t NV_ELOG_SWITCH = 0x120498;
inline constexpr uint32_t NV_USAT_SWITCH = 0x12110A;

int tp_nvram_init();
int tp_nvram_delete();
int tp_nvram_read_data(void* buf, uint32_t len, uint32_t offset, int select);
int tp_nvram_read_item(uint32_t offset, uint32_t* out, int select);
int tp_nvram_read_cache(void* buf, uint32_t len, uint32_t offset, int select);
int tp_nvram_write_byte(uint32_t offset, uint8_t value, int select);
int tp_nvram_write_item(uint32_t offset, uint32_t value, int select);
int tp_nvram_sync_shm_data();
int tp_nvram_backup_param_setting();
/// Writes every queued MA change to the MA file and flushes it; the controlled exit calls it.
int tp_nvram_flush();
/// Length of the DA file, taken at start (0 before).
uint32_t tp_nvram_da_length();

}  // namespace rvxd
