#pragma once
// tinyalsa: mixer controls and PCM streams of a sound card, with the library's usual names. This one reaches a
// card through the card's local socket, which only the board's simulated card serves; on a unit the firmware's
// library drives the kernel's sound devices under the same names.
//
// A mixer or PCM handle is used by one thread at a time, except that each mixer call is whole: two threads may
// call one mixer.

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/// pcm_open flags.
#define PCM_OUT 0x00000000
#define PCM_IN 0x10000000
#define PCM_MMAP 0x00000001
#define PCM_NOIRQ 0x00000002

enum pcm_format {
    PCM_FORMAT_S16_LE = 0,
    PCM_FORMAT_S32_LE,
    PCM_FORMAT_S8,
    PCM_FORMAT_S24_LE,
};

struct pcm_config {
    unsigned int channels;
    unsigned int rate;
    unsigned int period_size;  ///< frames
    unsigned int period_count;
    enum pcm_format format;
    unsigned int start_threshold;  ///< frames queued before playback starts; 0 for the first write
    unsigned int stop_threshold;
    unsigned int silence_threshold;
    int avail_min;
};

struct pcm;
struct mixer;
struct mixer_ctl;

/// A mixer of card `card`, or NULL.
struct mixer* mixer_open(unsigned int card);
void mixer_close(struct mixer* mixer);
/// The control of that name, or NULL.
struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name);
unsigned int mixer_ctl_get_num_values(struct mixer_ctl* ctl);
/// Value `id` of the control: 0, or -errno (-EINVAL for a value out of range).
int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value);
/// Every value of an enumerated control to the item of that text: 0, or -errno.
int mixer_ctl_set_enum_by_string(struct mixer_ctl* ctl, const char* string);
/// Value `id` (an enumerated control's item index), or -errno.
int mixer_ctl_get_value(struct mixer_ctl* ctl, unsigned int id);

/// A stream of PCM device `device` of `card`; never NULL: see pcm_is_ready and pcm_get_error.
struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags, const struct pcm_config* config);
int pcm_is_ready(struct pcm* pcm);
const char* pcm_get_error(struct pcm* pcm);
/// The stream's buffer in frames.
unsigned int pcm_get_buffer_size(struct pcm* pcm);
/// Captures `count` bytes, waiting until the card has them: 0, or -1 (see pcm_get_error).
int pcm_read(struct pcm* pcm, void* data, unsigned int count);
/// Queues `count` bytes for playback, waiting for room: 0, or -1.
int pcm_mmap_write(struct pcm* pcm, const void* data, unsigned int count);
/// The frames that playback can take now, and the time of that reading: 0, or -1.
int pcm_get_htimestamp(struct pcm* pcm, unsigned int* avail, struct timespec* tstamp);
int pcm_close(struct pcm* pcm);

#ifdef __cplusplus
}
#endif
