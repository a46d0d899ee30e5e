#include "fxt_daemon.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "fxt_app.h"
#include "fxt_at.h"
#include "fxt_cfg.h"
#include "fxt_context.h"
#include "fxt_device.h"
#include "fxt_files.h"
#include "fxt_gps.h"
#include "fxt_log.h"
#include "fxt_pc.h"
#include "fxt_usb.h"
#include "fxt_version.h"
#include "qv_pex_pub/pub_util.h"

namespace {

constexpr char kProgram[] = "qv-pex-fxt";
constexpr char kVersion[] = "001.001";
constexpr char kSystemCfg[] = "/system/etc/qv-pex-fxt.cfg";
constexpr char kSystemPid[] = "/tmp/qv-pex-fxt.pid";
constexpr char kSwitchProperty[] = "fxt.normal.fxt.switch_status";
constexpr char kNormalText[] = "normal mode(with PEX platform)";
constexpr char kSimplifiedText[] = "simplified mode(only with kernel)";
constexpr long kPortTries = 60;
constexpr long kPortIntervalMs = 1000;
constexpr size_t kPathMax = 60;

char gPidFile[kPathMax] = {};
pthread_t g_main_thread;
std::atomic<bool> gExiting{false};
std::atomic<bool> gStopping{false};
std::mutex gShutdownLock;
// The start-up's end: a loop that fails while the main thread still starts the others waits for it, so that the
// shutdown never runs beside the start-up.
// They are never destroyed: the loop that ends the process runs exit() while others may still wait on them.
std::mutex& gStartLock = *new std::mutex;
std::condition_variable& gStartEnded = *new std::condition_variable;
bool gStartOver = false;
bool gShutdownDone = false;

/// The signals that end the daemon. They are blocked in every thread and taken by the main thread, so
/// that the shutdown never runs inside a signal handler. SIGSEGV and SIGBUS keep their default action.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR2);
    return set;
}

struct Registration {
    uint8_t id;
    fxt_handle_func handler;
};

constexpr Registration kPcHandlers[] = {
    {45, handle_fxt_pc_req_version},
    {170, fxt_device_bt},
    {172, fxt_device_bt_address},
    {185, fxt_device_wifi_address},
    {187, fxt_device_wifi_rtx_test},
    {174, fxt_gps_control},
    {176, fxt_gps_test},
    {178, fxt_gps_read_result},
    {191, fxt_handle_adb_serial_no},
    {224, fxt_device_battery_voltage_check},
    {226, fxt_device_battery_voltage_check},
    {236, fxt_handle_power_off},
    {193, fxt_handle_board_pcba_ctrl},
    {219, fxt_handle_not_permit_handshake},
    {240, fxt_enter_idle},
    {91, fxt_modem_write_pc_test_result},
    {244, fxt_modem_boot_dl_fin_read},
    {103, handle_fxt_device_gpio_test},
};

/// Requests that the modem's test firmware answers through the tunnel.
constexpr uint8_t kTunnelIds[] = {1,   3,   5,   7,   11,  13,  17,  19,  21,  23,  25,  27,  39,  41,  42,  43,  47,
                                  49,  51,  53,  59,  61,  63,  67,  69,  71,  73,  75,  77,  79,  81,  83,  87,  93,
                                  95,  97,  101, 103, 105, 107, 109, 111, 113, 115, 117, 119, 121, 123, 125, 127, 129,
                                  131, 133, 135, 149, 151, 153, 155, 201, 204, 205, 207, 209, 211, 213, 219, 221};

constexpr Registration kAppHandlers[] = {
    {9, fxt_device_battery_voltage},
    {29, fxt_device_lcd_color},
    {31, fxt_device_audio_loop},
    {33, fxt_device_audio},
    {35, fxt_device_vibrator},
    {37, fxt_device_button_backlight},
    {45, handle_fxt_req_version},
    {55, fxt_modem_handle_temperature},
    {57, fxt_device_lcd_brightness},
    {65, fxt_modem_handle_read_outdate},
    {85, fxt_modem_handle_read_board},
    {89, fxt_modem_read_test_result},
    {91, fxt_modem_write_test_result},
    {99, fxt_dtoc_checkSIM},
    {137, fxt_device_tf_card},
    {139, fxt_device_camera},
    {147, fxt_device_camera},
    {170, fxt_device_bt},
    {172, fxt_device_bt_address},
    {174, fxt_gps_control},
    {176, fxt_gps_test},
    {178, fxt_gps_read_result},
    {180, fxt_device_camera_control},
    {185, fxt_device_wifi_address},
    {187, fxt_device_wifi_rtx_test},
    {195, fxt_handle_normal_to_fxt},
    {197, fxt_query_fxt_support},
    {219, fxt_handle_dfxt1_cmd},
    {228, fxt_item_read_test_result},
    {230, fxt_item_write_test_result},
    {232, fxt_at_to_modem},
    {234, fxt_read_serial_number},
    {238, fxt_read_dev_info},
    {240, fxt_enter_idle},
};

void closeFd(std::atomic<int>& fd) {
    const int old = fd.exchange(-1);
    if (old >= 0) {
        close(old);
    }
}

int startThread(pthread_t* thread, void* (*body)(void*)) {
    const int err = pthread_create(thread, nullptr, body, nullptr);
    if (err != 0) {
        FXT_LOG("pthread_create(): %d - %s", err, strerror(err));
        *thread = 0;
        return FXT_ERR_SYSCALL;
    }
    return FXT_OK;
}

int setPcRaw(int fd) {
    switch (pub_util_set_pc_line(fd, B115200)) {
        case common::SerialStep::kNone:
            return FXT_OK;
        case common::SerialStep::kRead:
            FXT_SYSCALL_ERR("tcgetattr");
            break;
        case common::SerialStep::kWrite:
            FXT_SYSCALL_ERR("tcsetattr");
            break;
        default:
            FXT_SYSCALL_ERR("cfsetspeed");
            break;
    }
    return FXT_ERR_SYSCALL;
}

/// Stops a worker and joins it. A loop that ends by itself runs the shutdown on its own thread: that one is
/// left alone (the process ends with it). One that ended earlier is only joined.
void stopThread(pthread_t* thread) {
    if (*thread != 0 && !pthread_equal(*thread, pthread_self())) {
        pub_util_kill_thread(thread);
    }
}

void stopThreads() {
    stopThread(&g_ctx.m_modem_thread);
    stopThread(&g_ctx.m_pc_thread);
    fxt_usb_stop_monitor();
    stopThread(&g_ctx.m_usb_thread);
    stopThread(&g_ctx.m_app_thread);
}

int init_for_fxt_1_4() {
    if (g_usb_activate != 0) {
        fxt_usb_start_enum_timer();
    }
    int fd = -1;
    int ret = pub_util_try_to_open_device(&fd, g_fxt_cfg.m_tty_pc_a, O_RDWR | O_NOCTTY | O_CLOEXEC, kPortTries,
                                          kPortIntervalMs);
    if (ret != 0) {
        return ret;
    }
    g_ctx.m_fd_pc = fd;
    fxt_sleep_ms(1000);
    ret = setPcRaw(fd);
    if (ret == 0) {
        ret = fxt_open_modem_port();
    }
    if (ret == 0) {
        ret = startThread(&g_ctx.m_pc_thread, fxt_handle_read_pc_loop);
    }
    if (ret == 0) {
        ret = startThread(&g_ctx.m_modem_thread, fxt_handle_read_modem_loop);
    }
    if (ret == 0) {
        fxt_usb_set_state(FXT_USB_UNKNOWN);
        ret = fxt_usb_start_monitor();
    }
    if (ret != 0) {
        stopThreads();
        closeFd(g_ctx.m_fd_modem);
        closeFd(g_ctx.m_fd_pc);
    }
    return ret;
}

int init_for_fxt_2_3() {
    FXT_LOG("%s()", "init_for_fxt_2_3");
    g_ctx.m_pty.is_nonblock_mode = 0;
    int ret = pub_pty_open(&g_ctx.m_pty);
    if (ret == 0) {
        if (fxt_at_open() != 0) {
            fxt_no_cp = 1;
            FXT_WARN("The AT device is not opened with modem.");
        }
        ret = startThread(&g_ctx.m_app_thread, fxt_handle_read_app_loop);
    }
    g_cur_fxt_mode = FXT_MODE_3;
    if (ret != 0) {
        FXT_LOG("pthread_create() fail: %d", ret);
        pub_util_kill_thread(&g_ctx.m_app_thread);
        closeFd(g_ctx.m_fd_at);
        pub_pty_close(&g_ctx.m_pty);
    }
    return ret;
}

}  // namespace

void fxt_register_handlers() {
    for (const Registration& r : kPcHandlers) {
        fxt_handle_reg_handle_func(FXT_SRC_PC, r.id, r.handler);
    }
    for (uint8_t id : kTunnelIds) {
        fxt_handle_reg_handle_func(FXT_SRC_APP, id, fxt_modem_handle_req);
    }
    for (const Registration& r : kAppHandlers) {
        fxt_handle_reg_handle_func(FXT_SRC_APP, r.id, r.handler);
    }
}

int fxt_get_run_mode() {
    return g_ctx.m_run_mode;
}

int fxt_handle_init(int run_mode) {
    FXT_LOG("%s()", "fxt_handle_init");
    g_cur_fxt_mode = FXT_MODE_1;
    fxt_usb_reset();
    if (g_usb_activate != 0 && fxt_usb_start_checks() != 0) {
        return FXT_ERR_FORMAT;
    }
    fxt_pending_identity_reset();
    if (fxt_make_folder("/fxt/BT") == 0) {
        fxt_make_folder("/fxt/WIFI");
    }
    if (fxt_write_wifi_to_nvram_file() != 0) {
        FXT_LOG("the Wi-Fi nvram text was not written");
    }
    fxt_context_reset();
    snprintf(g_ctx.m_pty.m_pts_mapping_name_a, sizeof(g_ctx.m_pty.m_pts_mapping_name_a), "%s", g_fxt_cfg.m_tty_app_a);
    fxt_register_handlers();
    fxt_no_cp = 0;
    int ret;
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kSwitchProperty, value, "");
    if (run_mode == 1 && strcmp(value, "1") == 0) {
        FXT_LOG("property-%s value: %s", kSwitchProperty, value);
        FXT_LOG("will create fxt1/4 thread. ");
        ret = init_for_fxt_1_4();
    } else if (run_mode == 1) {
        ret = init_for_fxt_2_3();
    } else {
        ret = init_for_fxt_1_4();
    }
    if (ret == 0) {
        g_ctx.m_run_mode = run_mode;
    }
    return ret;
}

void fxt_handle_deinit() {
    std::lock_guard<std::mutex> guard(gShutdownLock);
    if (gShutdownDone) {
        return;
    }
    gShutdownDone = true;
    FXT_LOG("%s()", "fxt_handle_deinit");
    gStopping = true;
    stopThreads();
    if (g_ctx.m_pty.m_is_open != 0) {
        pub_pty_close(&g_ctx.m_pty);
    }
    closeFd(g_ctx.m_fd_pc);
    closeFd(g_ctx.m_fd_at);
    closeFd(g_ctx.m_fd_modem);
    fxt_usb_shutdown();
    fxt_device_shutdown();
    if (gPidFile[0] != '\0') {
        unlink(gPidFile);
    }
}

const std::atomic<bool>& fxt_stopping() {
    return gStopping;
}

/// Called by a loop that ends the process: true once the start-up is over, false when the start-up's own
/// clean-up stopped this loop meanwhile (that clean-up then ends the process).
static bool waitForTheStart() {
    std::unique_lock lock(gStartLock);
    while (!gStartOver) {
        if (pub_util_thread_stop_requested()) {
            return false;
        }
        // The stop comes as a signal, which no notification follows: looked at now and then.
        gStartEnded.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

static void endOfTheStart() {
    std::lock_guard lock(gStartLock);
    gStartOver = true;
    gStartEnded.notify_all();
}

void fxt_exit(int status) {
    if (!pthread_equal(pthread_self(), g_main_thread) && !waitForTheStart()) {
        pthread_exit(nullptr);
    }
    if (gExiting.exchange(true)) {
        // Another thread ends the process; a worker ends here (the shutdown joins it), the main thread
        // waits for the end.
        if (!pthread_equal(pthread_self(), g_main_thread)) {
            pthread_exit(nullptr);
        }
        for (;;) {
            pause();
        }
    }
    fxt_handle_deinit();
    exit(status);
}

int fxt_main(int argc, char** argv) {
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    g_main_thread = pthread_self();
    if (argc > 1) {
        int opt;
        while ((opt = getopt(argc, argv, "h:u")) != -1) {
            if (opt == 'u') {
                g_usb_activate = 1;
                continue;
            }
            if (argv[0] == nullptr) {
                printf("%s(L%d)invalid parameter\n", __func__, __LINE__);
                return -1;
            }
            printf(
                "\nUsage: %s [OPTION]\n  -h                     Display this help and exit.\n  -u                     "
                "For usb-insert-enter-fxt.\n\n",
                argv[0]);
            return 0;
        }
    }
    printf("g_usb_activate:%d.\n", g_usb_activate.load());
    char cfgPath[kPathMax] = {};
    int runMode = 0;
    if (g_usb_activate != 0) {
        snprintf(cfgPath, sizeof(cfgPath), "%s", kSystemCfg);
        snprintf(gPidFile, sizeof(gPidFile), "%s", kSystemPid);
    } else {
        char dir[256] = {};
        pub_util_get_process_path(dir, sizeof(dir));
        printf("[%s]command path is \"%s\"\n", kProgram, dir);
        if (strstr(dir, "/system/bin") != nullptr) {
            runMode = 1;
            snprintf(cfgPath, sizeof(cfgPath), "%s", kSystemCfg);
            snprintf(gPidFile, sizeof(gPidFile), "%s", kSystemPid);
        } else {
            // Paths keep at most 59 characters.
            const std::string base = std::string(dir) + "/" + kProgram;
            snprintf(cfgPath, sizeof(cfgPath), "%.59s", (base + ".cfg").c_str());
            snprintf(gPidFile, sizeof(gPidFile), "%.59s", (base + ".pid").c_str());
        }
        printf("[%s]run under %s \n", kProgram, runMode == 1 ? kNormalText : kSimplifiedText);
    }
    printf("[%s]config file is \"%s\"\n            pid file is \"%s\"\n", kProgram, cfgPath, gPidFile);
    int running = 0;
    int pid = 0;
    pub_util_get_pid_and_check_run(gPidFile, kProgram, &running, &pid);
    if (running != 0) {
        printf("%s already run.\n", kProgram);
        gPidFile[0] = '\0';  // that file is the running one's
        return 0;
    }
    FXT_LOG("==== %s version %s, built %s %s ====", kProgram, kVersion, __DATE__, __TIME__);
    pub_util_write_pid_file(gPidFile);
    FXT_LOG("run under %s", runMode == 1 ? kNormalText : kSimplifiedText);
    FXT_LOG("config file[%s], pid file[%s]", cfgPath, gPidFile);
    pub_util_raise_process_priority();
    int ret = fxt_cfg_init(cfgPath);
    printf("[%s]config over result=%d\n", kProgram, ret);
    fflush(stdout);
    if (ret == 0) {
        ret = fxt_handle_init(runMode);
        endOfTheStart();
        printf("[%s]init over result=%d\"\n", kProgram, ret);
        fflush(stdout);
    }
    if (ret != 0) {
        FXT_LOG("FATAL ERROR!!!");
        FXT_ERR(ret);
        FXT_LOG("%s()", "fxt_deinit_resource");
        fxt_handle_deinit();
        return ret;
    }
    for (;;) {
        int signo = 0;
        if (sigwait(&stops, &signo) != 0) {
            continue;
        }
        FXT_LOG("%s()", "signal_treatment");
        FXT_LOG("receive signal: %d - %s", signo, pub_util_get_signal_name(signo));
        FXT_LOG("%s()", "fxt_deinit_resource");
        fxt_exit(0);
    }
}
