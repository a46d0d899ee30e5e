"""qv-pex-sa, the service agent, on boards: its command pty (/dev/ttysa0, as the shipped configuration sets it),
its remote shell (/dev/ttysa1), the log collectors it starts and agentstop. The tool's side of both ptys runs on
the board (sa_client.py). Boards with --boot have init start the agent; on the others a test starts it by hand
and reads its exit."""

import json
import random
import signal
import subprocess
import textwrap
import time
from pathlib import Path

import pytest

from boards import PYTHON, wait_for

HERE = Path(__file__).resolve().parent
CLIENT = HERE / "sa_client.py"
AGENT = "/system/bin/qv-pex-sa"
COMMANDS = "/dev/ttysa0"
SHELL = "/dev/ttysa1"
OK = "\r\nOK\r\n"
ERROR = "\r\nERROR: -1\r\n"
LOG = "/data/local/log"


def commands(board, *steps, timeout=120):
    """The agent's replies to requests on the command pty ("reopen" closes and reopens the slave)."""
    out = board.run(PYTHON, CLIENT, "commands", COMMANDS, json.dumps(list(steps)), timeout=timeout).stdout
    return json.loads(out)


def shell(board, request):
    return json.loads(board.run(PYTHON, CLIENT, "shell", SHELL, request).stdout)


def stand_ins(tmp_path, names, extra=None):
    """An overlay whose init file defines `names` as disabled services running /bin/sleep (named after the file
    that would ship them, so that it replaces it), plus further files {path: link target or text}."""
    tree = tmp_path / "overlay"
    (tree / "etc" / "init").mkdir(parents=True, exist_ok=True)
    rc = "".join(f"service {name} /bin/sleep infinity\n    class main\n    disabled\n\n" for name in names)
    (tree / "etc" / "init" / "qv-pex-mla.rc").write_text(rc)
    for path, content in (extra or {}).items():
        target = tree / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        if content.startswith("/"):
            target.symlink_to(content)
        else:
            target.write_text(content)
    return tree


def data_with_local(tmp_path):
    """A /data that has the unit's /data/local, where the log folder is made."""
    data = tmp_path / "data"
    (data / "local").mkdir(parents=True)
    return data


def text(board, path):
    """A file of the board as text, or "" while it is missing."""
    result = board.run("cat", path, check=False)
    return result.stdout if result.returncode == 0 else ""


def agent_pid(board):
    out = board.run("pgrep", "-f", "^" + AGENT, check=False).stdout.split()
    return int(out[0]) if out else None


def start_by_hand(board):
    """The agent started by hand; the returned process prints "status N" with its exit status."""
    process = board.popen("sh", "-c", f"{AGENT} >/dev/null 2>&1; echo status $?", stdout=subprocess.PIPE, text=True)
    wait_for(lambda: board.run("test", "-L", SHELL, check=False).returncode == 0 and
             board.run("test", "-L", COMMANDS, check=False).returncode == 0, what="the agent's ptys")
    return process


def exit_status(process):
    out, _ = process.communicate(timeout=30)
    return int(out.split()[-1])


def processes(board):
    """(pid, uid, gid, argv) of the board's processes."""
    out = board.run("ps", "-eo", "pid=,uid=,gid=,args=").stdout
    rows = []
    for line in out.splitlines():
        pid, uid, gid, args = line.split(None, 3)
        rows.append((int(pid), int(uid), int(gid), args))
    return rows


@pytest.fixture
def agent_board(make_board, tmp_path):
    """A board without --boot, /data/local present and the agent started by hand."""
    board = make_board(data=data_with_local(tmp_path))
    board.agent = start_by_hand(board)
    return board


def test_command_pty_answers_as_a_table_across_a_reopened_slave(agent_board):
    steps = [
        ("AT\r", OK),
        ("SA+KERNEL_LOG?\r", "\r\nKERNEL_LOG: 0\r\n\r\nOK\r\n"),
        ("SA+KERNEL_LOG=?\r", ERROR),
        ('sa+system="true"\r', ERROR),  # "SA" is looked for in upper case
        ("xx at\r", OK),
        ('SA+query_service="qv-pex-sa"\r', "\r\nQUERY_SERVICE: 1\r\n\r\nOK\r\n"),  # names compare in any case
        ('SA+QUERY_SERVICE="no-such-program"\r', "\r\nQUERY_SERVICE: 0\r\n\r\nOK\r\n"),
        ("SA+NO_SUCH_COMMAND\r", ERROR),
        ("SA+KERNEL_LOG?", ERROR),  # no carriage return
        ("reopen", None),
        ('SA+SYSTEM="true"\r', OK),
        ('SA+SYSTEM="test -n \'a\rb\'"\r', OK),  # the carriage return inside the quotes is part of the command
        ('SA+QUERY_SERVICE="' + "x" * 36 + '"\r', ERROR),
        ('SA+AUTO_START_SERVICE="qv-pex-mla",3\r', ERROR),
        ('SA+AUTO_START_SERVICE="qv-pex-mla",2\r', "\r\nAUTO_START_SERVICE: 0\r\n\r\nOK\r\n"),
    ]
    replies = commands(agent_board, *[request for request, _ in steps])
    assert replies == [reply for _, reply in steps if reply is not None]


def test_system_retries_a_failing_command_before_its_error(agent_board):
    started = time.monotonic()
    assert commands(agent_board, 'SA+SYSTEM="false"\r') == [ERROR]
    assert time.monotonic() - started >= 1.5  # five tries, 500 ms apart


def test_auto_start_list_starts_the_log_agents_at_the_next_boot(make_board, tmp_path):
    names = [f"qv-pex-mla{i}" for i in range(6)]
    board = make_board(boot=True, overlay=[stand_ins(tmp_path, names)], data=data_with_local(tmp_path))
    wait_for(lambda: board.run("test", "-L", COMMANDS, check=False).returncode == 0, what="the command pty")
    assert commands(board, 'SA+AUTO_START_SERVICE="qv-pex-mla",1\r', 'SA+AUTO_START_SERVICE="qv-pex-mla",1\r',
                    'SA+AUTO_START_SERVICE="qv-pex-mla",2\r') == [OK, OK, "\r\nAUTO_START_SERVICE: 1\r\n\r\nOK\r\n"]
    listed = board.read("/data/qv-pex-sa/auto-start.lst", text=False)
    assert len(listed) == 400 and listed[:40] == b"qv-pex-mla".ljust(40, b"\0") and listed[40:] == bytes(360)
    board.restart()
    for name in names[:5]:
        board.wait_prop(f"init.svc.{name}", "running")
    assert board.getprop("init.svc.qv-pex-mla5") != "running"


def test_start_service_of_a_name_that_is_no_program_path_fails_after_its_checks(make_board, tmp_path):
    names = [f"qv-pex-mla{i}" for i in range(6)]
    board = make_board(overlay=[stand_ins(tmp_path, names)], data=data_with_local(tmp_path))
    start_by_hand(board)
    # init has no such service: ERROR at once; init runs the stand-in as /bin/sleep: ERROR after the checks.
    assert commands(board, 'SA+START_SERVICE="qv-no-such-service"\r') == [ERROR]
    assert commands(board, 'SA+START_SERVICE="qv-pex-mla0"\r') == [ERROR]
    for name in names[1:]:
        board.wait_prop(f"init.svc.{name}", "running")
    assert board.getprop("init.svc.qv-pex-mla0") == "running"


def test_stop_service_ends_a_process_found_by_its_path(agent_board):
    # A program path of its own: any process whose path holds the name is hit (the board's /usr/bin/sleep too).
    agent_board.run("cp", "/bin/sleep", "/data/stranger")
    stranger = agent_board.popen("/data/stranger", "infinity")
    wait_for(lambda: any(args == "/data/stranger infinity" for _, _, _, args in processes(agent_board)))
    assert commands(agent_board, 'SA+QUERY_SERVICE="stranger"\r', 'SA+STOP_SERVICE="stranger"\r',
                    'SA+QUERY_SERVICE="stranger"\r', 'SA+STOP_SERVICE="stranger"\r') == [
        "\r\nQUERY_SERVICE: 1\r\n\r\nOK\r\n", OK, "\r\nQUERY_SERVICE: 0\r\n\r\nOK\r\n", OK]
    stranger.wait(timeout=10)


def collector_board(make_board, tmp_path, extra=None):
    """A booted board whose unit has a tcpdump (the stand-in) and /data/local."""
    tree = stand_ins(tmp_path, [], {"/system/xbin/tcpdump": "/sim/tcpdump", **(extra or {})})
    board = make_board(boot=True, overlay=[tree], data=data_with_local(tmp_path))
    board.wait_prop("init.svc.qv-pex-sa", "running")
    return board


def collectors(board):
    return [row for row in processes(board) if "/sim/tcpdump" in row[3] or row[3].startswith("sleep infinity")
            or row[3].startswith("/system/bin/logcat")]


def test_default_setting_starts_every_collector_and_agentstop_ends_them(make_board, tmp_path):
    board = collector_board(make_board, tmp_path)
    wait_for(lambda: board.log("tcpdump"), what="tcpdump's start")
    uid, gid, args = board.log("tcpdump").split(maxsplit=2)
    assert (uid, gid) == ("uid=0", "gid=0")
    assert args.strip() == f"args=-p -v -s 0 -i any -w {LOG}/ipdata.pcap -C 9 -W 5"
    logcats = lambda: [row for row in processes(board) if row[3].startswith("/system/bin/logcat")]  # noqa: E731
    wait_for(lambda: len(logcats()) == 3, what="three logcats")
    for _, uid, gid, args in logcats():
        assert (uid, gid) == (2000, 1007)
        assert " -r 5120 " in args and " -n 5 " in args
    for name in ("logcat.log", "logcat-events.log", "logcat-radio.log"):
        wait_for(lambda: board.run("test", "-f", f"{LOG}/{name}", check=False).returncode == 0, what=name)
    wait_for(lambda: text(board, f"{LOG}/kmsg.log").startswith("["), what="the kernel-message stamp")
    board.kmsg("<6>first kernel line\n")
    wait_for(lambda: "]\n<6>first kernel line\n" in text(board, f"{LOG}/kmsg.log"), what="the kernel line")

    children = [pid for pid, *_ in collectors(board)]
    assert len(children) == 4
    board.run("/system/bin/agentstop")
    board.wait_prop("init.svc.qv-pex-sa", "stopped")
    wait_for(lambda: not collectors(board), what="the collectors' end")
    assert "read_kernel_log_loop exit thread" in board.log()


def test_agentstop_signals_only_a_running_agent(agent_board):
    stranger = agent_board.popen("/bin/sleep", "infinity")
    wait_for(lambda: any(args == "/bin/sleep infinity" for _, _, _, args in processes(agent_board)))
    sleeper = next(pid for pid, _, _, args in processes(agent_board) if args == "/bin/sleep infinity")
    own = agent_board.read("/tmp/qv-pex-sa.pid")
    for text in (f"{sleeper}\n", "-1\n", "0\n", "junk\n"):
        agent_board.write("/tmp/qv-pex-sa.pid", text)
        assert agent_board.run("/system/bin/agentstop").returncode == 0
        assert stranger.poll() is None and agent_board.agent.poll() is None
    # The agent, started by hand, is not init's service: it stops its collectors and lives on.
    agent_board.write("/tmp/qv-pex-sa.pid", own)
    agent_board.run("/system/bin/agentstop")
    wait_for(lambda: "ready to kill all child service" in agent_board.log(), what="the agent's stop of collectors")
    assert commands(agent_board, "AT\r") == [OK]
    assert agent_board.agent.poll() is None
    stranger.kill()


def test_remote_shell_runs_a_command_and_host_kill_ends_the_agent(agent_board):
    result = shell(agent_board, "shell:echo hi")
    assert result["name"].startswith("/dev/pts/") and result["output"] == "hi\n"
    assert shell(agent_board, "shell:ls /data/qv-pex-sa /nowhere 2>&1; true")["output"].startswith("ls: ")
    agent_board.run(PYTHON, "-c", f"import os; os.write(os.open({SHELL!r}, os.O_WRONLY), b'host:kill')")
    assert exit_status(agent_board.agent) == 0


def test_one_kernel_reader_after_the_switch_is_set(make_board, tmp_path):
    board = collector_board(make_board, tmp_path)
    wait_for(lambda: text(board, f"{LOG}/kmsg.log").startswith("["), what="the boot reader")
    assert commands(board, "SA+KERNEL_LOG=1\r", "SA+KERNEL_LOG?\r") == [OK, "\r\nKERNEL_LOG: 1\r\n\r\nOK\r\n"]
    lines = "".join(f"<6>line {i:03d} of the kernel\n" for i in range(200))
    board.kmsg(lines)
    wait_for(lambda: lines in text(board, f"{LOG}/kmsg.log"), what="every line in one file")
    assert board.run("test", "-e", f"{LOG}/kmsg.log.1", check=False).returncode != 0  # no second reader rotated it
    # =0 stops only a reader that =1 started: the boot reader goes on.
    assert commands(board, "SA+KERNEL_LOG=0\r") == [OK]
    board.kmsg("<6>after the switch\n")
    wait_for(lambda: "<6>after the switch\n" in text(board, f"{LOG}/kmsg.log"), what="the boot reader's copy")
    assert board.read("/data/qv-pex-sa.set", text=False) == b"\0 \0 \0"


def test_auto_start_list_that_cannot_be_written_gives_error_every_time(agent_board):
    agent_board.run("mkdir", "-p", "/data/qv-pex-sa/auto-start.lst")  # a folder where the list goes
    assert commands(agent_board, 'SA+AUTO_START_SERVICE="qv-elog",1\r', 'SA+AUTO_START_SERVICE="qv-elog",1\r',
                    'SA+AUTO_START_SERVICE="qv-elog",2\r') == [ERROR, ERROR, "\r\nAUTO_START_SERVICE: 0\r\n\r\nOK\r\n"]


def test_panic_record_is_removed_only_after_a_whole_copy(make_board, tmp_path):
    data = data_with_local(tmp_path)
    (data / "dontpanic" / "apanic_console").mkdir(parents=True)  # cp cannot copy a folder: the copy fails
    (data / "dontpanic" / "apanic_console" / "inside").write_text("x")
    (data / "dontpanic" / "apanic_threads").write_text("threads of the last panic\n")
    board = make_board(data=data)
    start_by_hand(board)
    wait_for(lambda: board.run("test", "-e", "/data/dontpanic/apanic_threads", check=False).returncode != 0,
             what="the filed record's removal")
    assert board.read(f"{LOG}/apanic_threads").startswith("threads of the last panic\n")
    assert len(board.read(f"{LOG}/apanic_threads").splitlines()) == 2  # the date follows the copy
    assert board.read("/data/dontpanic/apanic_console/inside") == "x"


def test_delete_log_leaves_an_ended_collector_alone(make_board, tmp_path):
    board = collector_board(make_board, tmp_path)
    main = lambda: [pid for pid, _, _, args in processes(board)  # noqa: E731
                    if args.startswith("/system/bin/logcat") and "/logcat.log" in args]
    first = wait_for(main, what="the main log's logcat")[0]
    board.run("kill", "-KILL", str(first))
    wait_for(lambda: f"subproc_waiter_service Killed by signal[{signal.SIGKILL}]" in board.log(),
             what="the collector's end")
    assert commands(board, "SA+DELETE_LOG\r") == [OK]
    assert "log_type[I4], svc_pid[0]" in board.log()  # its record went with it: nothing was signalled
    wait_for(lambda: main() and main()[0] != first, what="a new main log collector")


def test_sigsegv_ends_the_agent_by_that_signal(agent_board):
    agent_board.run("kill", "-SEGV", str(agent_pid(agent_board)))
    assert exit_status(agent_board.agent) == 128 + signal.SIGSEGV


def test_sigterm_ends_the_agent_with_status_zero_and_collectors_running(make_board, tmp_path):
    board = make_board(overlay=[stand_ins(tmp_path, [], {"/system/xbin/tcpdump": "/sim/tcpdump"})],
                       data=data_with_local(tmp_path))
    agent = start_by_hand(board)
    wait_for(lambda: len(collectors(board)) == 4, what="the collectors")
    board.run("kill", "-TERM", str(agent_pid(board)))
    assert exit_status(agent) == 0
    assert len(collectors(board)) == 4
    assert board.run("test", "-L", COMMANDS, check=False).returncode != 0  # the command thread closed its pty


def test_random_and_overlong_requests_leave_both_ptys_serving(agent_board):
    noise = random.Random(17)
    for size in (1, 150, 199, 500, 3000):
        data = bytes(noise.randrange(256) for _ in range(size)).replace(b"SA", b"sa")
        agent_board.run(PYTHON, CLIENT, "raw", COMMANDS, data.hex())
        agent_board.run(PYTHON, CLIENT, "raw", SHELL, data.hex())
    # Read in pieces of at most 199 bytes, each without its carriage return: errors, and nothing kept.
    replies = commands(agent_board, "SA+KERNEL_LOG?" + "x" * 300 + "\r", "AT\r")
    assert replies[0].startswith(ERROR) and replies[0].replace(ERROR, "") == "" and replies[1] == OK
    assert shell(agent_board, "shell:echo still")["output"] == "still\n"


def test_save_log_gathers_logs_and_reports_into_a_new_folder(agent_board):
    agent_board.run("mkdir", "-p", "/storage/real_sd", "/data/anr")
    agent_board.write("/data/anr/traces.txt", "anr trace\n")
    assert commands(agent_board, "SA+SAVE_LOG\r") == [OK]
    folders = agent_board.run("ls", "/storage/real_sd/logs").stdout.split()
    assert len(folders) == 1
    saved = f"/storage/real_sd/logs/{folders[0]}"
    assert agent_board.read(f"{saved}/anr/traces.txt") == "anr trace\n"
    assert agent_board.run("test", "-f", f"{saved}/log/sa.log", check=False).returncode == 0
    assert "qv-pex-sa" in agent_board.read(f"{saved}/ps.log")
    assert "ro.boot.unit" in agent_board.read(f"{saved}/getprop.log")
    assert agent_board.read(f"{saved}/bugreport.log") == "== bugreport of the simulated board\n"
    assert agent_board.log("bugreport").startswith("uid=0 gid=0")


def test_dmesg_switch_takes_one_snapshot_and_a_second_agent_refuses_to_run(agent_board):
    assert commands(agent_board, "SA+DMESG_LOG=1\r", "SA+DMESG_LOG=1\r", "SA+DMESG_LOG?\r") == [
        OK, OK, "\r\nDMESG_LOG: 1\r\n\r\nOK\r\n"]
    wait_for(lambda: "simulated kernel ring buffer" in text(agent_board, f"{LOG}/dmesg.log"), what="the snapshot")
    assert len(agent_board.log("dmesg").splitlines()) == 1
    assert agent_board.read("/data/qv-pex-sa.set", text=False) == b"\0 \1 \0"
    second = agent_board.run(AGENT)
    assert second.stdout == "qv-pex-sa already run.\n" and agent_board.agent.poll() is None
    # The trace was rotated before the check: the first agent's lines are generation 1 now.
    assert "already running exit" in text(agent_board, f"{LOG}/sa.log")
    assert "thd[" in text(agent_board, f"{LOG}/sa.log.1") and "thd[" not in text(agent_board, f"{LOG}/sa.log")


def interactive_shells(board):
    """Pids of the remote shell's interactive shells (the ones started without a command)."""
    return [pid for pid, _, _, args in processes(board)
            if args.split()[0] == "/system/bin/sh" and args.split()[-1] == "-"]


def test_interactive_shell_answers_and_ends_with_its_connection_or_host_kill(agent_board):
    client = [PYTHON, CLIENT, "interactive", SHELL, "echo inter$((1+1))\n", "inter2"]
    assert "inter2" in json.loads(agent_board.run(*client, "close").stdout)["output"]
    wait_for(lambda: not interactive_shells(agent_board), what="the shell's end with its connection")
    # host:kill, sent while the connection is open, ends the shell as well as the agent.
    result = json.loads(agent_board.run(*client, "host:kill").stdout)
    assert "inter2" in result["output"] and result["ended"]
    assert exit_status(agent_board.agent) == 0
    assert not interactive_shells(agent_board)


def kmsg_lines(board, text_sent):
    board.kmsg(text_sent)
    wait_for(lambda: text_sent in text(board, f"{LOG}/kmsg.log"), what="the kernel lines in kmsg.log")


@pytest.mark.parametrize("no_boot_reader", ["agentstop", "setting without kernel messages"])
def test_delete_log_restarts_the_kernel_reader_that_the_switch_started(make_board, tmp_path, no_boot_reader):
    off = "/data/local/log,I1,3,5120,I2,0,0,I3,0,0,I4,0,0,I5,0,0,I6,0,0"
    props = {"persist.sys.install.qv.log": off} if no_boot_reader != "agentstop" else None
    capture = stand_ins(tmp_path, [], {"/system/xbin/tcpdump": "/sim/tcpdump"})  # every collector starts
    board = make_board(overlay=[capture], data=data_with_local(tmp_path), props=props)
    start_by_hand(board)
    if no_boot_reader == "agentstop":
        wait_for(lambda: text(board, f"{LOG}/kmsg.log").startswith("["), what="the boot reader")
        board.run("/system/bin/agentstop")
        wait_for(lambda: "read_kernel_log_loop exit thread" in board.log(), what="the boot reader's end")
    assert commands(board, "SA+KERNEL_LOG=1\r") == [OK]
    kmsg_lines(board, "<6>before the delete\n")
    assert commands(board, "SA+DELETE_LOG\r", "SA+KERNEL_LOG?\r") == [OK, "\r\nKERNEL_LOG: 1\r\n\r\nOK\r\n"]
    lines = "".join(f"<6>line {i:03d} after the delete\n" for i in range(200))
    kmsg_lines(board, lines)
    fresh = text(board, f"{LOG}/kmsg.log")
    assert fresh.startswith("[") and "before the delete" not in fresh  # one reader, in a new file
    assert commands(board, "SA+KERNEL_LOG=0\r", "SA+KERNEL_LOG?\r") == [OK, "\r\nKERNEL_LOG: 0\r\n\r\nOK\r\n"]


def test_flood_of_unread_replies_leaves_the_command_pty_serving(agent_board):
    link = lambda: agent_board.run("stat", "-c", "%i", COMMANDS, check=False).stdout  # noqa: E731
    before = link()
    sent = int(agent_board.run(PYTHON, CLIENT, "flood", COMMANDS, str(400_000)).stdout)
    assert sent > 18 * 1024  # more than the agent could answer without being read
    # The reply that nobody takes is dropped and the pty made again; a client that writes at once is answered.
    wait_for(lambda: link() not in ("", before), timeout=60, what="a new command pty")
    assert commands(agent_board, "AT\r", "SA+KERNEL_LOG?\r") == [OK, "\r\nKERNEL_LOG: 0\r\n\r\nOK\r\n"]
    assert "reply dropped" in agent_board.log()


def test_switch_on_a_full_data_answers_error_and_keeps_the_setting(make_board):
    board = make_board()
    board.run("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", "/data")
    board.run("mkdir", "-p", "/data/local")
    agent = start_by_hand(board)
    assert commands(board, "SA+DMESG_LOG=1\r") == [OK]
    board.sh("dd if=/dev/zero of=/data/fill bs=4k 2>/dev/null; true")
    assert "100%" in board.run("df", "/data").stdout
    assert commands(board, "SA+KERNEL_LOG=1\r") == [ERROR]
    assert board.read("/data/qv-pex-sa.set", text=False) == b"\0 \1 \0"
    assert agent.poll() is None


def test_panic_record_is_copied_into_a_log_folder_made_for_it(make_board, tmp_path):
    data = data_with_local(tmp_path)
    (data / "dontpanic").mkdir()
    (data / "dontpanic" / "apanic_console").write_text("console of the last panic\n")
    # The collectors write elsewhere, so nothing else makes /data/local/log.
    off = "/data/local/other,I1,0,0,I2,0,0,I3,0,0,I4,0,0,I5,0,0,I6,0,0"
    board = make_board(data=data, props={"persist.sys.install.qv.log": off})
    start_by_hand(board)
    wait_for(lambda: board.run("test", "-e", "/data/dontpanic/apanic_console", check=False).returncode != 0,
             what="the filed record's removal")
    assert board.run("test", "-d", LOG, check=False).returncode == 0
    assert board.read(f"{LOG}/apanic_console").startswith("console of the last panic\n")
    assert "cmd[rm /data/dontpanic/apanic_console]" in text(board, f"{LOG}/sa.log")  # the trace is written there


def test_too_long_command_pty_name_is_refused_and_the_shell_still_serves(make_board, tmp_path):
    name = "/dev/ttysa0-named-too-long-for-it"  # 33 characters, 27 allowed
    tree = stand_ins(tmp_path, [], {"/system/etc/qv-pex-sa.cfg": f"qv.tty.cmd = {name}\n"})
    board = make_board(overlay=[tree], data=data_with_local(tmp_path))
    board.popen("sh", "-c", f"{AGENT} >/dev/null 2>&1")
    wait_for(lambda: board.run("test", "-L", SHELL, check=False).returncode == 0, what="the shell's pty")
    wait_for(lambda: "is longer than 27 characters" in board.log(), what="the refusal")
    for path in (name, name[:27]):
        assert board.run("test", "-e", path, check=False).returncode != 0, path
    assert shell(board, "shell:echo served")["output"] == "served\n"


@pytest.mark.parametrize("restart", ["SIGKILL", "stop and start"])
def test_restart_of_the_agent_leaves_one_set_of_collectors(make_board, tmp_path, restart):
    board = collector_board(make_board, tmp_path)
    started = "start_log_service All Log Service Start Success."
    wait_for(lambda: board.log().count(started) == 1, what="the collectors' start")
    first = sorted(pid for pid, *_ in collectors(board))
    assert len(first) == 4
    if restart == "SIGKILL":
        board.run("kill", "-KILL", str(agent_pid(board)))
    else:
        board.setprop("ctl.stop", "qv-pex-sa")
        board.wait_prop("init.svc.qv-pex-sa", "stopped")
        assert sorted(pid for pid, *_ in collectors(board)) == first  # they outlive the agent's stop
        board.setprop("ctl.start", "qv-pex-sa")
    wait_for(lambda: board.log().count(started) == 2, timeout=60, what="the second agent's collectors")
    now = [pid for pid, *_ in collectors(board)]
    assert len(now) == 4 and not set(now) & set(first)
    assert commands(board, "SA+DELETE_LOG\r") == [OK]
    wait_for(lambda: board.log().count(started) == 3, what="the collectors' start after the delete")
    assert len(collectors(board)) == 4
