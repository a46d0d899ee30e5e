// The route tables and stream configurations of the codec, exported as they are.
#include "audio_fxt.h"

// The null pair ends each table, since route() gets a bare pointer without a length. A null second
// member leaves the value to the caller: route(table, 1) switches the listed controls on and
// route(table, 0) switches them off.
struct route_setting spk_mm_output[] = {
    {"Aux Mixer Right Playback Switch", nullptr},
    {"Aux Mixer Left Playback Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting hp_mm_output[] = {
    {"Hpl Mixer Left Playback Switch", nullptr},
    {"Hpr Mixer Right Playback Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting rec_mm_output[] = {
    {"Rec Mixer Right Playback Switch", nullptr},
    {"Rec Mixer Left Playback Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting spk_vx_output[] = {
    {"Aux Mixer Mono Voice Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting hp_vx_output[] = {
    {"Hpl Mixer Mono Voice Switch", nullptr},
    {"Hpr Mixer Mono Voice Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting hp_fm_output[] = {
    {"Hpl Mixer Left Line Switch", nullptr},
    {"Hpr Mixer Right Line Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting spk_fm_output[] = {
    {"Aux Mixer Right Line Switch", nullptr},
    {"Aux Mixer Left Line Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting hpmic_hp_output[] = {
    {"Hpr Mixer Side Tone Switch", nullptr},
    {"Hpl Mixer Side Tone Switch", nullptr},
    {nullptr, nullptr},
};
struct route_setting hp_miclp_output[] = {
    {"Hpr Mixer Side Tone Switch", nullptr},
    {"Hpl Mixer Side Tone Switch", nullptr},
    {nullptr, nullptr},
};

// One period of 32512 frames is the whole buffer, about 737 ms at 44100 Hz. Playback starts at
// 2112 queued frames, which is two of the software loop's 4224-byte chunks at 4 bytes a frame.
struct pcm_config pcm_config_mm = {2, 44100, 32512, 1, PCM_FORMAT_S16_LE, 2112, 0, 0, 14784};
// Two periods of 1080 frames give about 49 ms of buffer. The zero start and stop thresholds leave
// the choice to tinyalsa's defaults.
struct pcm_config pcm_config_mm_ul = {2, 44100, 1080, 2, PCM_FORMAT_S16_LE, 0, 0, 0, 0};
struct pcm_config pcm_config_vx_dl = {1, 8000, 320, 4, PCM_FORMAT_S16_LE, 0, 0, 0, 0};
struct pcm_config pcm_config_vx_ul = {1, 8000, 320, 4, PCM_FORMAT_S16_LE, 0, 0, 0, 0};
