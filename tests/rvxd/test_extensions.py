"""rvxd's built-in plug-ins against the simulated modem: the flash-access reports and the network
registration read."""

OK = "\r\nOK\r\n"


def count(board, word):
    return int(board.modem(f"count {word}"))


def test_factory_area_is_written_once_per_new_resend_count(rvxd_board):
    base = count(rvxd_board, "AT^DMAET")
    for resend, expected in ((2, 1), (2, 1), (3, 2)):
        assert rvxd_board.modem(f"dendtst {resend}") == "OK"
        rvxd_board.wait_for(lambda: count(rvxd_board, "AT^DMAET") - base == expected,
                            what=f"AT^DMAET after ^DENDTST: {resend}")


def test_nv_report_without_resends_reads_nothing(rvxd_board):
    reads = count(rvxd_board, "AT^DFSR")
    writes = count(rvxd_board, "AT^DMAET")
    assert rvxd_board.modem("urc 0 \\r\\n^DFSUI: 0\\r\\n") == "OK"
    assert rvxd_board.modem("urc 0 \\r\\n^DFSUI: 256\\r\\n") == "OK"  # only the low byte counts
    # Reports are handled in order: once this one has been acted on, the two before it have been too.
    assert rvxd_board.modem("dendtst 7") == "OK"
    rvxd_board.wait_for(lambda: count(rvxd_board, "AT^DMAET") > writes, what="the report after them")
    assert count(rvxd_board, "AT^DFSR") == reads
    assert rvxd_board.modem("urc 0 \\r\\n^DFSUI: 3\\r\\n") == "OK"
    rvxd_board.wait_for(lambda: count(rvxd_board, "AT^DFSR") > reads, what="AT^DFSR after ^DFSUI: 3")


def test_registration_change_and_indicator_request_read_the_registration(rvxd_board):
    base = count(rvxd_board, "AT^DMNSR")
    assert rvxd_board.modem("urc 0 \\r\\n^DMNSU: 1\\r\\n") == "OK"
    rvxd_board.wait_for(lambda: count(rvxd_board, "AT^DMNSR") - base == 1, what="AT^DMNSR after ^DMNSU")
    port = rvxd_board.port("/dev/TTYRVX10")
    # Watched on its way: the modem answers it, and rvxd reads the registration as well.
    assert port.command("AT+CIND=0,1,0,0,0,0,0,1\r") == OK
    rvxd_board.wait_for(lambda: count(rvxd_board, "AT^DMNSR") - base == 2, what="AT^DMNSR after AT+CIND")
    assert count(rvxd_board, "AT+CIND") == 1
