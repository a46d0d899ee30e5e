"""qv-elog on a board: the access protocol with the simulated modem, the files, the hand-over and the stops."""

import signal

from elog_support import LOG, hls_message, wait_until

HLS_ACCESS_HEAD = bytes.fromhex("F364003000020000002AFF00090000 0032CA00002EFA0000000000121102".replace(" ", ""))
HLS_ACCESS_CNF = bytes.fromhex("F364001C000200000016FF000900000032CA00002EFB040302010000 0000".replace(" ", ""))
HLS_RELEASE_ID = bytes.fromhex("00002EFD")
TOKEN_1 = bytes(range(0x10, 0x20))


def test_hls_access_protocol_files_and_sigterm(elog_board):
    elog_board.start_modem(with_memory=False)
    elog_board.configure(hls=True)
    rec = elog_board.start_recorder()
    request = elog_board.wait_read("hls", lambda b: len(b) >= 50)
    assert request[:30] == HLS_ACCESS_HEAD
    assert request[30:50] == bytes(20)  # the zero token, then 4 zeros
    # After the grant: the filter without its head, the two control messages, the sleep-enable request.
    after = elog_board.wait_read("hls", lambda b: len(b) >= 50 + 4 + 34 + 223 + 33)[50:]
    assert after[:4] == b"FILT"
    assert len(after) == 4 + 34 + 223 + 33
    assert after[4 + 34 + 223 + 20:4 + 34 + 223 + 22] == b"\x2F\xC3"

    head_name = wait_until(lambda: [f for f in elog_board.files("hls") if f.endswith("_head.bin")], 10,
                           "the header file")[0]
    path = f"{LOG}/elog/HLS/{head_name}"

    def stamped():
        data = elog_board.file(path)
        return data if len(data) >= 256 + 30 and data[43:47] != bytes(4) else None

    header = wait_until(stamped, 10, "the header with the access time")
    assert header[:13] == b"MarivoldUeLog"
    assert header[18] == 1
    assert header[43:47] == b"\x01\x02\x03\x04"
    assert header[252:256] == b"\xFF\xEE\xDD\xCC"
    assert header[256:286] == HLS_ACCESS_CNF
    up = elog_board.file(f"{LOG}/elog/HLS/log_up_data.dat")
    assert up[:50] == request[:50]

    elog_board.signal_recorder(signal.SIGTERM)
    assert elog_board.wait_exit() == 0
    released = elog_board.read("hls")[50 + 4 + 34 + 223 + 33:]
    assert released[18:22] == HLS_RELEASE_ID
    assert elog_board.exit_statuses() == [0]
    assert elog_board.board.getprop("qv.elog.result") == "0"


def test_a_refused_token_brings_a_request_with_the_next(elog_board):
    elog_board.start_modem(with_memory=False)
    assert elog_board.modem(f"trace tokens {TOKEN_1.hex()}") == "OK"
    elog_board.configure(hls=True, elog_hls_token_1=TOKEN_1.hex())
    elog_board.start_recorder()
    # The first request carries token 0 and is refused (cause 2); the next one carries token 1.
    both = elog_board.wait_read("hls", lambda b: b.count(HLS_ACCESS_HEAD) >= 2, 30)
    second = both.index(HLS_ACCESS_HEAD, 1)
    assert both[30:46] == bytes(16)
    assert both[second + 30:second + 46] == TOKEN_1
    assert TOKEN_1.hex() not in elog_board.board.log("main").lower()
