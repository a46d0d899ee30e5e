#include "fxt_gps.h"

#include "fxt_log.h"
#include "hwk.h"

int fxt_gps_control(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    FXT_CHECK_ARGS(source, request, answer);
    const int op = fxt_msg_get_int(fxt_req(request), 140);
    FXT_LOG("fxt_gps_control is_start:%d", op);
    int ret;
    if (op == 2) {
        FXT_LOG("GPS connectivity check start");
        ret = hwk_gpsCheck();
        FXT_LOG("GPS connectivity check end. return:%d.", ret);
        if (ret != 0) {
            FXT_LOG("GPS connectivity check error. call hwk_gpsCheck fail: %d", ret);
        }
    } else if (op == 0) {
        FXT_LOG("GPS stop start");
        ret = hwk_gpsCtrl(0, 0, nullptr, nullptr);
        FXT_LOG("GPS stop end. return:%d.", ret);
        if (ret != 0) {
            FXT_LOG("GPS stop error. call hwk_gpsCtrl fail: %d", ret);
        }
    } else {
        FXT_LOG("GPS-start start");
        ret = hwk_gpsCtrl(1, 0, nullptr, nullptr);
        FXT_LOG("GPS-start end. return:%d.", ret);
        if (ret != 0) {
            FXT_LOG("GPS-start error. call hwk_gpsCtrl fail: %d", ret);
        }
    }
    return ret == 0 ? fxt_handle_send_rsp_ok(source, answer, 175) : FXT_ERR_FORMAT;
}

int fxt_gps_test(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_CHECK_ARGS(source, request, answer);
    return fxt_handle_send_rsp_ok(source, answer, 177);
}

int fxt_gps_read_result(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer) {
    FXT_ENTER();
    FXT_CHECK_ARGS(source, request, answer);
    const int index = fxt_msg_get_int(fxt_req(request), 141);
    FXT_LOG("GPS-READ-SIGNAL start. index:%d", index);
    int svid = 0;
    int cnr = 0;
    const int ret = hwk_gpsCtrl(2, index, &svid, &cnr);
    FXT_LOG("GPS-READ-SIGNAL end. return:%d; svid:%d; cnr:%d.", ret, svid, cnr);
    if (ret != 0) {
        FXT_LOG("GPS-READ-SIGNAL error. call hwk_gpsCtrl fail: %d", ret);
        return FXT_ERR_FORMAT;
    }
    fxt_msg_init(answer, 179);
    fxt_msg_add_int(answer, 144, cnr);
    fxt_msg_add_int(answer, 141, svid);
    fxt_msg_add_int(answer, 1, 0);
    fxt_handle_send_msg(source, answer);
    return FXT_OK;  // the answer is built: a send failure is not the receiver's
}
