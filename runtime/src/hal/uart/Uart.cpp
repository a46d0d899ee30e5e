#include "runtime/Uart.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/SerialLine.h"
#include "hal/common/ReaderLoop.h"
#include "runtime/Log.h"
#include "runtime/Options.h"

namespace {

constexpr unsigned kRegionSize = 512;

// The transport's own lines: open, write, read and line settings. A daemon that wants its serial ports quiet turns
// them off as a whole; start and stop trace alike in both.
bool quiet() {
    return runtime::options().uartQuiet;
}

#define UART_LOG(macro, ...)    \
    do {                        \
        if (!quiet()) {         \
            macro(__VA_ARGS__); \
        }                       \
    } while (0)

struct priv_data_t {
    char dev_name[16] = {};
    int uart_fd = -1;
    runtime::ReaderLoop reader;
    std::mutex mutex;
    alloc_buf_fp alloc_buf = nullptr;
    fill_done_fp fill_done = nullptr;
    void* p_callback_ctx = nullptr;
    unsigned baud = UART_BAUD_115200;
    unsigned data_bits = UART_DATABITS_8;
    unsigned flow_control = UART_FLOWCTRL_NULL;
    unsigned stop_bits = UART_STOPBITS_ONE;
    unsigned parity = UART_PARITY_NULL;
    runtime::ErrorThrottle read_errors;
};

priv_data_t* privOf(uart_t* handle) {
    return handle == nullptr ? nullptr : static_cast<priv_data_t*>(handle->priv_data);
}

speed_t speedOf(unsigned baud) {
    switch (baud) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 57600:
            return B57600;
        case 500000:
            return B500000;
        case 921600:
            return B921600;
        default:
            return B115200;
    }
}

// The line settings of one start. The port carries raw bytes with no flow control of either kind, whatever was
// stored: only speed, character size, parity and stop bits come from the setters.
common::SerialSettings lineSettings(const priv_data_t& priv) {
    common::SerialSettings settings;
    settings.control = {CSIZE | CRTSCTS, CLOCAL | CREAD};
    settings.input.clear = INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
    settings.output.clear = ONLCR | OCRNL;
    settings.local.clear = ICANON | ECHO | ECHOE | ISIG;
    settings.minBytes = 1;
    settings.waitTenths = 0;
    settings.speed = speedOf(priv.baud);
    if (priv.data_bits == UART_DATABITS_7) {
        settings.control.set |= CS7;
    } else if (priv.data_bits == UART_DATABITS_8) {
        settings.control.set |= CS8;
    }
    if (priv.parity == UART_PARITY_NULL) {
        settings.control.clear |= PARENB;
        settings.input.clear |= INPCK;
    } else if (priv.parity == UART_PARITY_ODD || priv.parity == UART_PARITY_EVEN) {
        settings.control.set |= PARENB;
        if (priv.parity == UART_PARITY_ODD) {
            settings.control.set |= PARODD;
        } else {
            settings.control.clear |= PARODD;
        }
        settings.input.set |= INPCK;
        // Stripping to seven bits is right only for 7-bit characters; at 8 bits it would destroy bit 7.
        if (priv.data_bits == UART_DATABITS_7) {
            settings.input.set |= ISTRIP;
        } else {
            settings.input.clear |= ISTRIP;
        }
    }
    if (priv.stop_bits == UART_STOPBITS_ONE) {
        settings.control.clear |= CSTOPB;
    } else if (priv.stop_bits == UART_STOPBITS_TWO) {
        settings.control.set |= CSTOPB;
    }
    return settings;
}

void uart_set_options(priv_data_t* priv) {
    common::SerialLine line;
    if (!line.read(priv->uart_fd)) {
        UART_LOG(LOGW, "Failed to call tcgetattr! ret:0x%x", errno);
        return;
    }
    line.change(lineSettings(*priv));
    tcflush(priv->uart_fd, TCIFLUSH);
    // Unread input is dropped at every start, but settings that already hold are not written again.
    if (line.changed()) {
        UART_LOG(LOGV, "trace");
        if (!line.write(priv->uart_fd)) {
            UART_LOG(LOGW, "Failed to call tcsetattr! ret:0x%x", errno);
        }
    }
}

void readerPass(void* transport) {
    auto* priv = static_cast<priv_data_t*>(transport);
    char* buf = nullptr;
    unsigned len = kRegionSize;
    if (priv->alloc_buf(&buf, &len, priv->p_callback_ctx) != 0 || buf == nullptr || len == 0) {
        priv->reader.pause(runtime::READER_NO_ROOM_RETRY_MS);
        return;
    }
    while (priv->reader.waitReadable()) {
        const ssize_t count = read(priv->uart_fd, buf, len);
        if (count > 0) {
            priv->read_errors.reset();
            UART_LOG(LOGV, "Received data (%d):%p", static_cast<int>(count), static_cast<void*>(buf));
            if (const int ret = priv->fill_done(buf, static_cast<unsigned>(count), priv->p_callback_ctx); ret != 0) {
                UART_LOG(LOGW, "Failed to call fill_done! ret:0x%x", static_cast<unsigned>(ret));
            }
            return;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A hung-up terminal reads 0 or fails at once, again and again: pause between tries.
        const int err = count < 0 ? errno : EPIPE;
        if (!quiet() && priv->read_errors.shouldLog(err)) {
            LOGW("Failed to call read! err:%s", strerror(err));
        }
        if (!priv->reader.pause(runtime::READER_ERROR_BACKOFF_MS)) {
            return;
        }
    }
}

int uart_setter(uart_t* handle, unsigned priv_data_t::*field, unsigned value) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    std::lock_guard lock(priv->mutex);
    priv->*field = value;
    return 0;
}

int uart_set_baud_rate(uart_t* handle, unsigned value) {
    return uart_setter(handle, &priv_data_t::baud, value);
}
int uart_set_data_bits(uart_t* handle, unsigned value) {
    return uart_setter(handle, &priv_data_t::data_bits, value);
}
int uart_set_flow_control(uart_t* handle, unsigned value) {
    return uart_setter(handle, &priv_data_t::flow_control, value);
}
int uart_set_stop_bits(uart_t* handle, unsigned value) {
    return uart_setter(handle, &priv_data_t::stop_bits, value);
}
int uart_set_parity(uart_t* handle, unsigned value) {
    return uart_setter(handle, &priv_data_t::parity, value);
}

int uart_start(uart_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    std::lock_guard lock(priv->mutex);
    LOGV("enter");
    if (!priv->reader.isStarted()) {
        uart_set_options(priv);
        priv->reader.start();
        LOGV("trace");
    }
    LOGV("leave");
    return 0;
}

int uart_stop(uart_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    std::lock_guard lock(priv->mutex);
    priv->reader.stop();
    return 0;
}

}  // namespace

int uart_write_counted(uart_t* handle, const char* bytes, unsigned size, unsigned* p_written) {
    unsigned unused = 0;
    unsigned& reported = p_written != nullptr ? *p_written : unused;
    reported = 0;
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    if (bytes == nullptr || size == 0) {
        UART_LOG(LOGW, "Invalid input parameters!");
        return -2;
    }
    if (!priv->reader.isStarted()) {
        return 0;
    }
    const bool bytewise = runtime::options().uartWriteBytewise;
    unsigned done = 0;
    while (done < size) {
        const size_t chunk = bytewise ? 1 : size - done;
        const ssize_t written = write(priv->uart_fd, bytes + done, chunk);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            UART_LOG(LOGW, "Failed to call write! err:%s", strerror(errno));
            return -1;
        }
        done += static_cast<unsigned>(written);
        reported = done;
    }
    UART_LOG(LOGV, "Write %u bytes data.", size);
    return 0;
}

namespace {

int uart_write(uart_t* handle, const char* bytes, unsigned size) {
    return uart_write_counted(handle, bytes, size, nullptr);
}

int uart_close(uart_t* handle) {
    priv_data_t* priv = privOf(handle);
    if (priv == nullptr) {
        return -1;
    }
    priv->reader.close();
    ::close(priv->uart_fd);
    delete priv;
    delete handle;
    return 0;
}

}  // namespace

uart_t* uart_open(const char* p_dev_name, alloc_buf_fp alloc_buf, fill_done_fp fill_done, void* p_ctx) {
    if (p_dev_name == nullptr || p_dev_name[0] == '\0' || alloc_buf == nullptr || fill_done == nullptr) {
        UART_LOG(LOGW, "Invalid input parameters!");
        return nullptr;
    }
    auto* priv = new priv_data_t;
    priv->alloc_buf = alloc_buf;
    priv->fill_done = fill_done;
    priv->p_callback_ctx = p_ctx;
    strncpy(priv->dev_name, p_dev_name, sizeof(priv->dev_name) - 1);
    priv->uart_fd = open(priv->dev_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (priv->uart_fd < 0) {
        UART_LOG(LOGW, "Failed to open uart! fd:%d", priv->uart_fd);
        delete priv;
        return nullptr;
    }
    UART_LOG(LOGI, "Opened a uart device: %s", priv->dev_name);
    fcntl(priv->uart_fd, F_SETFL, 0);  // blocking again; the reader waits in poll
    if (!priv->reader.open(priv->uart_fd, &readerPass, priv)) {
        ::close(priv->uart_fd);
        delete priv;
        return nullptr;
    }
    auto* handle = new uart_t{&uart_set_baud_rate,
                              &uart_set_data_bits,
                              &uart_set_flow_control,
                              &uart_set_stop_bits,
                              &uart_set_parity,
                              &uart_start,
                              &uart_stop,
                              &uart_write,
                              &uart_close,
                              priv};
    UART_LOG(LOGV, "open uart done!!");
    return handle;
}
