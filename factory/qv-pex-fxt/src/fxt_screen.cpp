#include "fxt_screen.h"

#include <android/log.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "fxt_context.h"
#include "fxt_log.h"
#include "fxt_usb.h"

namespace {

// The platform's layer controls of the frame buffer; the argument is passed as a plain value.
constexpr unsigned long TOLVAFB_IOCTL_EN_LAYER = 0x40014309;
constexpr unsigned long TOLVAFB_IOCTL_SET_LAYER_INPUT_FORMAT = 0x40014301;

struct Screen {
    int fd = -1;
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    uint8_t* mapping = nullptr;
    size_t mappingLen = 0;
    std::vector<uint8_t> picture;
    bool layerEnabled = false;
};
// Never destroyed: the screen thread is not joined, and may still draw while the process ends.
Screen& gScreen = *new Screen;

void closeScreen() {
    if (gScreen.mapping != nullptr) {
        munmap(gScreen.mapping, gScreen.mappingLen);  // the length that was mapped
        gScreen.mapping = nullptr;
    }
    if (gScreen.fd >= 0) {
        close(gScreen.fd);
        gScreen.fd = -1;
    }
}

#define FB_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

}  // namespace

std::vector<uint8_t> fxt_load_picture() {
    std::vector<uint8_t> pixels(FXT_PICTURE_WIDTH * FXT_PICTURE_HEIGHT * 2);
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        return {};
    }
    zs.next_in = const_cast<Bytef*>(fxt_handshake_picture);
    zs.avail_in = static_cast<uInt>(fxt_handshake_picture_size);
    zs.next_out = pixels.data();
    zs.avail_out = static_cast<uInt>(pixels.size());
    const int ret = inflate(&zs, Z_PARTIAL_FLUSH);
    inflateEnd(&zs);
    if ((ret != Z_OK && ret != Z_STREAM_END) || zs.avail_out != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, "CHARGE_ONLY_MODE", "Unexpected inflate error\n");
        return {};
    }
    return pixels;
}

bool fxt_draw_page(uint8_t* mapping, size_t mappingLen, size_t pageOffset, uint32_t xres, uint32_t yres,
                   const std::vector<uint8_t>& picture) {
    const size_t pageLen = static_cast<size_t>(xres) * yres * 2;
    if (xres < FXT_PICTURE_WIDTH || yres < FXT_PICTURE_HEIGHT || pageOffset > mappingLen ||
        mappingLen - pageOffset < pageLen || picture.size() != FXT_PICTURE_WIDTH * FXT_PICTURE_HEIGHT * 2) {
        return false;
    }
    uint8_t* page = mapping + pageOffset;
    memset(page, 0, pageLen);
    const size_t top = (yres - FXT_PICTURE_HEIGHT) / 2;
    const size_t left = (xres - FXT_PICTURE_WIDTH) / 2;
    for (size_t row = 0; row < FXT_PICTURE_HEIGHT; ++row) {
        memcpy(page + ((top + row) * xres + left) * 2, picture.data() + row * FXT_PICTURE_WIDTH * 2,
               FXT_PICTURE_WIDTH * 2);
    }
    return true;
}

int screen_init() {
    const int tty = open("/dev/tty0", O_RDWR | O_SYNC | O_CLOEXEC);
    if (tty >= 0) {
        ioctl(tty, KDSETMODE, KD_GRAPHICS);
        close(tty);
    }
    gScreen.fd = open("/dev/graphics/fb0", O_RDWR | O_CLOEXEC);
    if (gScreen.fd < 0) {
        FB_LOG("fb open failed!\n");
        return -1;
    }
    if (ioctl(gScreen.fd, FBIOGET_FSCREENINFO, &gScreen.fix) < 0) {
        FB_LOG("fb ioctl FBIOGET_FSCREENINFO failed \n");
        closeScreen();
        return -1;
    }
    if (ioctl(gScreen.fd, FBIOGET_VSCREENINFO, &gScreen.var) < 0) {
        FB_LOG("fb ioctl FBIOGET_VSCREENINFO failed \n");
        closeScreen();
        return -1;
    }
    void* map = mmap(nullptr, gScreen.fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, gScreen.fd, 0);
    if (map == MAP_FAILED) {
        FB_LOG("fb mapping failed!\n");
        closeScreen();
        return -1;
    }
    gScreen.mapping = static_cast<uint8_t*>(map);
    gScreen.mappingLen = gScreen.fix.smem_len;
    gScreen.picture = fxt_load_picture();
    if (gScreen.picture.empty()) {
        FB_LOG("Out of memory\n");
        closeScreen();
        return -1;
    }
    return 0;
}

int screen_draw() {
    fb_var_screeninfo& var = gScreen.var;
    var.yres_virtual = 2 * var.yres;
    var.bits_per_pixel = 16;
    var.yoffset = var.yoffset != 0 ? 0 : var.yres;
    const size_t offset = static_cast<size_t>(var.yoffset) * var.xres * 4;
    if (!fxt_draw_page(gScreen.mapping, gScreen.mappingLen, offset, var.xres, var.yres, gScreen.picture)) {
        FXT_LOG("the page at %zu does not fit the frame buffer of %zu bytes: not drawn", offset, gScreen.mappingLen);
        return -1;
    }
    if (!gScreen.layerEnabled) {
        if (ioctl(gScreen.fd, TOLVAFB_IOCTL_EN_LAYER, 0) < 0) {
            FB_LOG("fb ioctl TOLVAFB_IOCTL_EN_LAYER failed \n");
            return -1;
        }
        if (ioctl(gScreen.fd, TOLVAFB_IOCTL_SET_LAYER_INPUT_FORMAT, 1) < 0) {
            FB_LOG("fb ioctl TOLVAFB_IOCTL_SET_LAYER_INPUT_FORMAT failed \n");
            ioctl(gScreen.fd, TOLVAFB_IOCTL_EN_LAYER, 1);
            return -1;
        }
    }
    if (ioctl(gScreen.fd, FBIOPUT_VSCREENINFO, &var) < 0) {
        FB_LOG("fb ioctl FBIOPUT_VSCREENINFO failed \n");
        return -1;
    }
    if (!gScreen.layerEnabled) {
        if (ioctl(gScreen.fd, TOLVAFB_IOCTL_EN_LAYER, 1) < 0 && ioctl(gScreen.fd, TOLVAFB_IOCTL_EN_LAYER, 1) < 0) {
            FB_LOG("fb ioctl TOLVAFB_IOCTL_EN_LAYER failed \n");
            return -1;
        }
        gScreen.layerEnabled = true;
    }
    return 0;
}

void* fxt_handle_load_image_for_handshake(void*) {
    if (screen_init() == 0) {
        fxt_sleep_ms(3000);
        screen_draw();
    } else {
        FXT_LOG("screen_init return error, not update screen.");
    }
    return nullptr;
}
