"""ota-installer as init's service installPackage: a package of this build in /data/ota goes to recovery.

Recovery cannot run on a board: the installer's part ends with the recovery command file and the request to
init (sys.powerctl "reboot,recovery"), which the board's init answers by booting the board again."""

import pytest

COMMAND_FILE = "/cache/recovery/command"
REBOOT = "reboot (reboot,recovery)"


@pytest.fixture
def ota_board(make_board):
    board = make_board(props={"ro.build.functions": "pkgA"})
    board.run("mkdir", "-p", "/data/ota", "/cache/recovery")
    return board


def install(board):
    # The installer may reboot the board before setprop has returned, and the reboot ends setprop too.
    result = board.run("setprop", "ctl.start", "installPackage", check=False)
    assert result.returncode in (0, -15), result.stderr


def wait_until_it_gave_up(board):
    board.wait_for(lambda: "The ota update package is wrong" in board.log(), what="the installer's verdict")
    board.wait_prop("init.svc.installPackage", "stopped")


def test_a_package_of_this_build_is_handed_to_recovery(ota_board):
    ota_board.write("/data/ota/pkgA_v2.zip", b"PK\x03\x04 package")
    install(ota_board)
    ota_board.wait_for(lambda: REBOOT in ota_board.log(), what="the reboot into recovery")
    argument = b"--update_package=/data/ota/pkgA_v2.zip"
    assert ota_board.read(COMMAND_FILE, text=False) == argument + b"\0" * (80 - len(argument)) + b"\n"
    log = ota_board.log()
    assert "The ota update package file is /data/ota/pkgA_v2.zip" in log
    assert "Write command to file cache/recovery/command" in log
    assert "Rebooting to recovery failed" not in log


@pytest.mark.parametrize("entry", ["other.zip", None, "dangling"])
def test_no_package_of_this_build_leaves_the_unit_running(ota_board, entry):
    if entry == "other.zip":
        ota_board.write("/data/ota/other.zip", "package")
    elif entry == "dangling":
        ota_board.run("ln", "-s", "/data/gone.zip", "/data/ota/pkgA_v2.zip")  # not readable
    install(ota_board)
    wait_until_it_gave_up(ota_board)
    assert ota_board.run("test", "-e", COMMAND_FILE, check=False).returncode != 0
    assert REBOOT not in ota_board.log()


def test_a_line_feed_in_the_name_cannot_add_a_recovery_argument(ota_board):
    ota_board.write("/data/ota/pkgA.zip\n--wipe_data", "package")
    install(ota_board)
    wait_until_it_gave_up(ota_board)
    assert ota_board.run("test", "-e", COMMAND_FILE, check=False).returncode != 0


def test_a_command_that_cannot_be_written_keeps_the_unit_out_of_recovery(ota_board):
    ota_board.run("rmdir", "/cache/recovery")
    ota_board.write("/data/ota/pkgA_v2.zip", "package")
    install(ota_board)
    ota_board.wait_for(lambda: "Open file failed" in ota_board.log(), what="the failed write")
    ota_board.wait_prop("init.svc.installPackage", "stopped")
    assert REBOOT not in ota_board.log()


def test_without_the_build_property_nothing_is_installed(make_board):
    board = make_board()
    board.run("mkdir", "-p", "/data/ota", "/cache/recovery")
    board.write("/data/ota/pkgA_v2.zip", "package")
    install(board)
    board.wait_for(lambda: "Failed to read the version" in board.log(), what="the missing build property")
    board.wait_prop("init.svc.installPackage", "stopped")
    assert board.run("test", "-e", COMMAND_FILE, check=False).returncode != 0
