#pragma once
// The handshake picture on the frame buffer: shown once the USB-insert handshake succeeded, so that the
// line worker sees that the board is in factory mode. Any failing step only loses the picture.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t FXT_PICTURE_WIDTH = 346;
inline constexpr uint32_t FXT_PICTURE_HEIGHT = 390;

extern const uint8_t fxt_handshake_picture[];
extern const size_t fxt_handshake_picture_size;

/// The picture's pixels (346 x 390 x 2 bytes), or empty when the stored stream does not inflate.
std::vector<uint8_t> fxt_load_picture();

/// Draws the picture centred on a black page of a frame-buffer mapping: the page starts `pageOffset`
/// bytes in, rows are xres x 2 bytes. Returns false and touches nothing when the page would leave the
/// mapping or the screen is smaller than the picture.
bool fxt_draw_page(uint8_t* mapping, size_t mappingLen, size_t pageOffset, uint32_t xres, uint32_t yres,
                   const std::vector<uint8_t>& picture);

int screen_init();
/// Flips to the other page and draws the picture there. 0 or -1.
int screen_draw();
