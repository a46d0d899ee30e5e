"""The Android log of a board as its shell tools show it: log writes a line, logcat filters, follows and rotates."""


def test_logcat_follows_one_tag_into_rotating_files(board):
    board.run("mkdir", "-p", "/data/local/log")
    # As a log collector starts it: rotate every kilobyte, keep two old files, only the RVXD tag.
    logcat = board.popen("logcat", "-r", "1", "-v", "threadtime", "-v", "usec", "-v", "printable", "-n", "2",
                         "-f", "/data/local/log/rvxd.log", "-s", "RVXD:V")
    for i in range(60):
        if i % 10:
            board.run("log", "-t", "RVXD", "-p", "d", f"modem line {i:02d} " + "x" * 40)
        else:
            board.run("log", "-t", "OTHER", f"not for this file {i}")
    board.run("log", "-t", "RVXD", "-p", "e", "the last line")

    def files_with_the_last_line():
        listing = board.run("ls", "/data/local/log").stdout.split()
        text = "".join(board.read(f"/data/local/log/{name}") for name in listing)
        return (listing, text) if "the last line" in text else None
    listing, text = board.wait_for(files_with_the_last_line, what="the last line in the log files")
    assert sorted(listing) == ["rvxd.log", "rvxd.log.1", "rvxd.log.2"]
    assert "OTHER" not in text and "init:" not in text
    assert " E RVXD: the last line\n" in text
    assert " D RVXD: modem line 59 " in text  # the newest lines are kept; the oldest went with rotation
    assert all(len(board.read(f"/data/local/log/{name}")) < 1024 + 100 for name in listing)
    logcat.terminate()
    logcat.wait(timeout=30)


def test_logcat_dumps_by_buffer_and_priority(board):
    board.run("log", "-t", "quiet", "-p", "d", "a debug line")
    board.run("log", "-t", "loud", "-p", "w", "a warning")
    dump = board.run("logcat", "-d", "*:W").stdout
    assert " W loud: a warning\n" in dump and "a debug line" not in dump
    assert "a warning" not in board.run("logcat", "-d", "-b", "radio").stdout
    assert board.run("logcat", "-d", "-b", "nowhere", check=False).returncode == 1
