#pragma once
// The factory audio library (audio.primary.qv2750.fxt.so, loaded from /system/lib/hw with dlopen): microphone
// to output test loops of the board's codec. Six are side-tone paths inside the codec, set up with mixer
// controls; two are software loops, a thread that reads captured audio and plays it back.
//
// Callers look up codec_loop_test only: a switch-on and a later switch-off of the same type, from one thread at a
// time. The switch-on of a software loop (types 10 and 11) does not return while the loop runs: it waits until
// a switch-off of that type, made from another thread of the process, stops the loop.
//
// The other names are the pieces of the library's small playback and capture layer, exported as they are.

#include <stddef.h>
#include <sys/types.h>

#include <tinyalsa/asoundlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/// What the module exports; everything else stays inside it.
#define AUDIO_FXT_EXPORT __attribute__((visibility("default")))

/// The library's file on a unit, and the entry that callers look up in it.
#define AUDIO_FXT_LIBRARY "/system/lib/hw/audio.primary.qv2750.fxt.so"
#define AUDIO_FXT_LOOP_ENTRY "codec_loop_test"

/// Output device bits.
enum {
    AUDIO_FXT_OUT_EARPIECE = 0x1,
    AUDIO_FXT_OUT_SPEAKER = 0x2,
    AUDIO_FXT_OUT_WIRED_HEADSET = 0x4,
    AUDIO_FXT_OUT_WIRED_HEADPHONE = 0x8,
};
/// Input device bits.
enum {
    AUDIO_FXT_IN_MAIN_MIC = 0x1,
    AUDIO_FXT_IN_SECOND_MIC = 0x2,
    AUDIO_FXT_IN_HEADSET_MIC = 0x4,
};

/// A row of a route table: a mixer control and the text to set (NULL: the value given to the whole table).
/// A table ends with a row whose name is NULL.
struct route_setting {
    const char* ctl_name;
    const char* strval;
};

/// Switches test loop `type` (4..11) on (`enable` 1) or off (0). 0 on success, non-zero on failure; any other
/// type does nothing and gives 0.
typedef int (*codec_loop_test_fn)(int type, int enable);
AUDIO_FXT_EXPORT int codec_loop_test(int type, int enable);

/// Plays `bytes` to the output devices; `bytes`, or -1 when the device cannot be used.
AUDIO_FXT_EXPORT ssize_t out_write_deep_buffer(const void* buffer, size_t bytes, int devices);
/// Captures `bytes` from the input devices (silence on a read error); `bytes`, or -1 when the device cannot
/// be used. `mode` 2 selects the voice paths.
AUDIO_FXT_EXPORT ssize_t in_read(void* buffer, size_t bytes, int devices, int mode);
/// Close a stream and release the device; 0.
AUDIO_FXT_EXPORT int do_input_standby(void);
AUDIO_FXT_EXPORT int do_output_standby(void);
/// 1 when there is no device or a required control is missing, else 0.
AUDIO_FXT_EXPORT int is_adev_or_adev_mixer_ctls_null(void);
/// Switches the FM-to-headphone route.
AUDIO_FXT_EXPORT void codec_fm_hp_enable(int flag);

extern AUDIO_FXT_EXPORT struct route_setting spk_mm_output[];
extern AUDIO_FXT_EXPORT struct route_setting hp_mm_output[];
extern AUDIO_FXT_EXPORT struct route_setting rec_mm_output[];
extern AUDIO_FXT_EXPORT struct route_setting spk_vx_output[];
extern AUDIO_FXT_EXPORT struct route_setting hp_vx_output[];
extern AUDIO_FXT_EXPORT struct route_setting hp_fm_output[];
extern AUDIO_FXT_EXPORT struct route_setting spk_fm_output[];
extern AUDIO_FXT_EXPORT struct route_setting hpmic_hp_output[];
extern AUDIO_FXT_EXPORT struct route_setting hp_miclp_output[];

extern AUDIO_FXT_EXPORT struct pcm_config pcm_config_mm;
extern AUDIO_FXT_EXPORT struct pcm_config pcm_config_mm_ul;
extern AUDIO_FXT_EXPORT struct pcm_config pcm_config_vx_dl;
extern AUDIO_FXT_EXPORT struct pcm_config pcm_config_vx_ul;

/// The device and the streams, opaque to callers.
struct fxt_audio_device;
struct fxt_stream_out;
struct fxt_stream_in;
extern AUDIO_FXT_EXPORT struct fxt_audio_device* adev;
extern AUDIO_FXT_EXPORT int adev_opened;
extern AUDIO_FXT_EXPORT struct fxt_stream_out* out;
extern AUDIO_FXT_EXPORT struct fxt_stream_in* in;
/// Set while the next write (read) is to create its stream record.
extern AUDIO_FXT_EXPORT int first_start_play;
extern AUDIO_FXT_EXPORT int first_start_recd;

#ifdef __cplusplus
}
#endif
