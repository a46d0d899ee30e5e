"""System tests of kov, the transmission daemon: the release binary on a board, driven from outside with pymavlink
over a serial pty and UDP sockets in the board's network, the test standing in for every peer (flight controller,
camera, the other daemon, ground control, the setting service, a scripted modem)."""

import contextlib
import os
import random
import re
import socket
import subprocess
import time

import pytest
from pymavlink.dialects.v20 import common as mavlink

from boards import wait_for

KEY = "5d09c3e4a71f268b90e4d5c73a6f1b82"

SW_CONFIG = """<kov><LogFile>/data/kov.log</LogFile><RecordFile>/data/kov.rec</RecordFile>
<LogLevel>info</LogLevel>{at}</kov>"""


def udp(name, id_, sid, port, encrypt="no"):
    return (f'<PeerComponent Name="{name}" Id="{id_}" SystemId="{sid}" DataType="ctrl" Protocol="mavlink" '
            f'Encrypt="{encrypt}" LinkType="udp" IP="127.0.0.1" Port="{port}" Role="server"/>')


def uart(name, id_, sid, dev):
    return (f'<PeerComponent Name="{name}" Id="{id_}" SystemId="{sid}" DataType="ctrl" Protocol="mavlink" '
            f'Encrypt="no" LinkType="uart" DevName="{dev}" Baud="115200" DataBits="8" Parity="N" StopBits="1"/>')


MASTER_PEERS = {"camera": (100, 1, 14600), "kov_slave": (243, 1, 14601), "zor": (88, 1, 14570),
                "rtk": (50, 1, 14602)}
SLAVE_PEERS = {"kov_master": (242, 1, 14610), "zor": (89, 1, 14570), "ground_control": (0, 255, 14611)}


def link_config(role, peers, extra="", encrypt=()):
    own = {"master": ("kov_master", 242), "slave": ("kov_slave", 243)}[role]
    body = "".join(udp(name, *address, encrypt="yes" if name in encrypt else "no") for name, address in peers.items())
    return f'<kov><Component Name="{own[0]}" Id="{own[1]}" SystemId="1">{body}{extra}</Component></kov>'


def overlay(tmp_path, links, at=""):
    root = tmp_path / "overlay"
    (root / "etc" / "kov").mkdir(parents=True, exist_ok=True)
    (root / "etc" / "kov" / "kov_sw_config.xml").write_text(SW_CONFIG.format(at=at))
    (root / "etc" / "kov" / "kov_link_config.xml").write_text(links)
    return root


class Endpoint:
    """One peer of the daemon on a UDP server link: it speaks first, so the daemon answers it."""

    def __init__(self, board, name, port, sysid, compid):
        with board.netns():
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.connect(("127.0.0.1", port))
        self.name = name
        self.mav = mavlink.MAVLink(None, srcSystem=sysid, srcComponent=compid)
        self.mav.robust_parsing = True
        self.parser = mavlink.MAVLink(None)
        self.parser.robust_parsing = True
        self.raw = b""

    def send(self, data):
        # Until the daemon binds the port, the network refuses: that datagram is simply lost.
        with contextlib.suppress(ConnectionRefusedError):
            self.sock.send(data if isinstance(data, bytes) else data.pack(self.mav))

    def messages(self, timeout):
        """Frames that arrive within `timeout` seconds."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except (socket.timeout, ConnectionRefusedError):
            return []
        self.raw += data
        return [m for m in self.parser.parse_buffer(data) or [] if m.get_type() != "BAD_DATA"]

    def wait(self, predicate, timeout=20, what="a frame"):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            for message in self.messages(0.2):
                seen.append(message)
                if predicate(message):
                    return message
        pytest.fail(f"{self.name} never received {what}; it got {[m.get_type() for m in seen]}")

    def drain(self, seconds=0.3):
        found = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found += self.messages(0.05)
        return found


def enough(data):
    """A link's buffer hands on its bytes once 32 have come (or at its wrap): a short frame is repeated so that
    it leaves at once rather than with later traffic."""
    return data * -(-40 // len(data))


def start_kov(board, role):
    return board.popen("/system/bin/kov", "--role", role, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


TAG_FIELDS = {"HEARTBEAT": "custom_mode", "SET_MODE": "custom_mode", "GPS_RTCM_DATA": "flags",
              "COMMAND_LONG": "command", "SYSTEM_TIME": "time_unix_usec", "GLOBAL_POSITION_INT": "time_boot_ms",
              "PARAM_EXT_SET": "param_id"}


def tag(message):
    """The number a test puts into a frame to know it again."""
    field = TAG_FIELDS.get(message.get_type())
    return (message.get_type(), getattr(message, field)) if field else None


def tagged(ep, value, timeout=20):
    return ep.wait(lambda m: m.get_type() == "SYSTEM_TIME" and m.time_unix_usec == value, timeout,
                   f"SYSTEM_TIME {value}")


def up(board, role, peers, process, seen=None):
    """Endpoints for every UDP peer, each made its link's peer: once the daemon answers a ping, every link is
    bound; then each endpoint's first frame is seen where the daemon routes it (`seen` names that peer where it
    is not the usual one)."""
    eps = {name: Endpoint(board, name, port, sysid, compid) for name, (compid, sysid, port) in peers.items()}
    asker = eps["kov_slave" if role == "master" else "ground_control"]

    def answered():
        assert process.poll() is None, process.stdout.read().decode()
        asker.send(ping_to(asker, role))
        return any(m.get_type() == "PARAM_EXT_ACK" for m in asker.messages(0.3))

    wait_for(answered, 30, "kov to answer a ping")
    for index, (name, ep) in enumerate(eps.items()):
        if ep is asker:
            continue
        value = 7000 + index
        seen_at = asker if role == "master" or name != "ground_control" else eps["kov_master"]
        seen_at = eps[seen[name]] if seen and name in seen else seen_at

        def introduced():
            ep.send(mavlink.MAVLink_system_time_message(value, 0))
            return any(tag(m) == ("SYSTEM_TIME", value) for m in seen_at.messages(0.3))

        wait_for(introduced, 30, f"the first frame of {name}")
    for ep in eps.values():
        ep.drain(0.2)
    return eps


def ping_to(ep, role, value=1):
    name = {"master": b"kov_master", "slave": b"kov_slave"}[role]
    target = {"master": 242, "slave": 243}[role]
    return mavlink.MAVLink_param_ext_set_message(1, target, name, f"KOV_PING,{value}".encode(), 0)


def stop(process):
    process.kill()
    process.wait(timeout=20)


def assert_routes(cases, readers, write):
    """Sends each case's frame and checks that exactly the expected peers receive it, then that no other peer
    receives any of them later either. `readers` gives each peer's reception, `write` sends from a sender."""
    received = {}

    def collect(timeout):
        for name, read in readers.items():
            for m in read(timeout):
                received.setdefault(tag(m), set()).add(name)

    for what, sender, data, expected in cases:
        write(sender, enough(data))
        want = tag(mavlink.MAVLink(None).parse_buffer(data)[0])
        deadline = time.monotonic() + (10 if expected else 1)
        while received.get(want, set()) != expected and time.monotonic() < deadline:
            collect(0.02)
        assert received.get(want, set()) == expected, what
    # Nothing reached a peer that no rule names, also later.
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        collect(0.05)
    for what, sender, data, expected in cases:
        assert received.get(tag(mavlink.MAVLink(None).parse_buffer(data)[0]), set()) == expected, what


# --- start-up -------------------------------------------------------------------------------------------------


def test_usage_and_bad_configuration(make_board, tmp_path):
    good = overlay(tmp_path, link_config("master", MASTER_PEERS))
    board = make_board(overlay=[good])
    assert board.run("/system/bin/kov", "--help").stdout.startswith("Usage: kov [options]")
    assert "version 2.0.0" in board.run("/system/bin/kov", "-v").stdout
    result = board.run("/system/bin/kov", "--role", "merlok2m", check=False)
    assert (result.returncode, result.stdout) == (1, "Failed to initialize Component!\n")
    for links, message in [("<kov><Component Name='x' Id='300' SystemId='1'/></kov>", "Component"),
                           ("<kov", "Component")]:
        bad = tmp_path / f"bad{len(message)}{len(links)}"
        bad_overlay = overlay(bad, links)
        other = make_board(overlay=[bad_overlay])
        result = other.run("/system/bin/kov", "--help", check=False)
        assert (result.returncode, result.stdout) == (1, f"Failed to initialize {message}!\n")
    missing_at = make_board(overlay=[overlay(tmp_path / "at", link_config("master", MASTER_PEERS),
                                             at="<ATDevName>/dev/TTYRVX02</ATDevName>")])
    result = missing_at.run("/system/bin/kov", "--help", check=False)
    assert (result.returncode, result.stdout) == (1, "Failed to initialize Settings!\n")


# --- routing ----------------------------------------------------------------------------------------------------


def test_master_routing_rules(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, link_config("master", MASTER_PEERS,
                                                              uart("flight_control", 1, 1, "/dev/ttyS0")))])
    fc = board.pty("/dev/ttyS0")
    process = start_kov(board, "master")
    eps = up(board, "master", MASTER_PEERS, process)
    fc_mav = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)
    fc_parser = mavlink.MAVLink(None)
    fc_parser.robust_parsing = True

    def fc_messages(timeout=0.2):
        data = fc.read(timeout)
        return [m for m in fc_parser.parse_buffer(data) or [] if m.get_type() != "BAD_DATA"] if data else []

    slave = eps["kov_slave"]
    ground = mavlink.MAVLink(None, srcSystem=255, srcComponent=0)
    cases = [
        # (what, sender, frame, expected receivers)
        ("heartbeat over the radio", slave, mavlink.MAVLink_heartbeat_message(6, 0, 0, 11, 0, 3).pack(ground),
         {"flight_control", "camera"}),
        ("set mode over the radio", slave, mavlink.MAVLink_set_mode_message(1, 0, 12).pack(ground),
         {"flight_control"}),
        ("corrections over the radio", slave,
         mavlink.MAVLink_gps_rtcm_data_message(13, 3, bytes(180)).pack(ground), {"rtk"}),
        ("command to a registered target", slave,
         mavlink.MAVLink_command_long_message(1, 50, 14, 0, 0, 0, 0, 0, 0, 0, 0).pack(ground), {"rtk"}),
        ("command to an unknown target goes to the camera", slave,
         mavlink.MAVLink_command_long_message(1, 77, 15, 0, 0, 0, 0, 0, 0, 0, 0).pack(ground), {"camera"}),
        ("the setting service's traffic crosses the radio", eps["zor"],
         mavlink.MAVLink_system_time_message(16, 0).pack(mavlink.MAVLink(None, 1, 88)), {"kov_slave"}),
        ("the camera's traffic goes to ground control", eps["camera"],
         mavlink.MAVLink_system_time_message(17, 0).pack(mavlink.MAVLink(None, 1, 100)), {"kov_slave"}),
        ("the flight controller's position", "fc",
         mavlink.MAVLink_global_position_int_message(18, 0, 0, 0, 0, 0, 0, 0, 0).pack(fc_mav),
         {"zor", "kov_slave"}),
        ("a frame of another sender on the flight controller's link", "fc",
         mavlink.MAVLink_global_position_int_message(19, 0, 0, 0, 0, 0, 0, 0, 0).pack(
             mavlink.MAVLink(None, 1, 5)), set()),
        ("the flight controller's other traffic goes to ground control", "fc",
         mavlink.MAVLink_system_time_message(20, 0).pack(fc_mav), {"kov_slave"}),
        ("a broadcast command over the radio", slave,
         mavlink.MAVLink_command_long_message(1, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0).pack(ground),
         {"flight_control", "camera"}),
        ("the ground setting service's traffic", slave,
         mavlink.MAVLink_system_time_message(22, 0).pack(mavlink.MAVLink(None, 1, 89)), {"zor"}),
        ("ground control's corrections setting", slave,
         mavlink.MAVLink_param_ext_set_message(0, 0, b"NOVATE1_RATE", b"1", 0).pack(ground), {"rtk"}),
        ("a setting of another prefix goes to the camera", slave,
         mavlink.MAVLink_param_ext_set_message(0, 0, b"NOVATE2_RATE", b"1", 0).pack(ground), {"camera"}),
        ("the gimbal's traffic on the camera's link", eps["camera"],
         mavlink.MAVLink_system_time_message(23, 0).pack(mavlink.MAVLink(None, 1, 154)), {"kov_slave"}),
        ("another sender on the camera's link", eps["camera"],
         mavlink.MAVLink_system_time_message(24, 0).pack(mavlink.MAVLink(None, 1, 5)), set()),
        ("an untargeted frame of another peer crosses the radio", eps["rtk"],
         mavlink.MAVLink_system_time_message(25, 0).pack(mavlink.MAVLink(None, 1, 50)), {"kov_slave"}),
    ]
    readers = {name: ep.messages for name, ep in eps.items()}
    readers["flight_control"] = fc_messages
    assert_routes(cases, readers, lambda sender, data: fc.write(data) if sender == "fc" else sender.send(data))
    stop(process)


def test_slave_routing_rules(make_board, tmp_path):
    peers = dict(SLAVE_PEERS, antenna=(120, 1, 14612))
    board = make_board(unit="ground", overlay=[overlay(tmp_path, link_config("slave", peers))])
    process = start_kov(board, "slave")
    eps = up(board, "slave", peers, process, seen={"antenna": "kov_master"})
    master, gc, zor, antenna = eps["kov_master"], eps["ground_control"], eps["zor"], eps["antenna"]
    ground = mavlink.MAVLink(None, srcSystem=255, srcComponent=0)
    aircraft = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)

    def command(target_system, target_component, number, sender):
        return mavlink.MAVLink_command_long_message(target_system, target_component, number, 0, 0, 0, 0, 0, 0, 0,
                                                    0).pack(sender)

    cases = [
        # (what, sender, frame, expected receivers)
        ("a command for a registered peer", gc, command(1, 120, 31, ground), {"antenna"}),
        ("a command for an unregistered target crosses the radio", gc, command(1, 77, 32, ground),
         {"kov_master"}),
        ("ground control's untargeted traffic crosses the radio", gc,
         mavlink.MAVLink_heartbeat_message(6, 0, 0, 33, 0, 3).pack(ground), {"kov_master"}),
        ("the aircraft's traffic goes to ground control", master,
         mavlink.MAVLink_system_time_message(34, 0).pack(aircraft), {"ground_control"}),
        ("the air setting service's traffic", master,
         mavlink.MAVLink_system_time_message(35, 0).pack(mavlink.MAVLink(None, 1, 88)), {"zor", "ground_control"}),
        ("a broadcast command from the aircraft", master, command(1, 0, 36, aircraft), {"ground_control"}),
        ("a command of the aircraft for ground control", master, command(255, 0, 37, aircraft),
         {"ground_control"}),
        ("a command of the aircraft for an unregistered ground station", master, command(255, 190, 38, aircraft),
         {"ground_control"}),
        ("the ground setting service's traffic", zor,
         mavlink.MAVLink_system_time_message(39, 0).pack(mavlink.MAVLink(None, 1, 89)),
         {"ground_control", "kov_master"}),
        ("another peer's untargeted traffic crosses the radio", antenna,
         mavlink.MAVLink_system_time_message(40, 0).pack(mavlink.MAVLink(None, 1, 120)), {"kov_master"}),
    ]
    assert_routes(cases, {name: ep.messages for name, ep in eps.items()}, lambda sender, data: sender.send(data))
    stop(process)


def test_slave_routing_and_no_frame_returns_over_the_radio(make_board, tmp_path):
    board = make_board(unit="ground", overlay=[overlay(tmp_path, link_config("slave", SLAVE_PEERS))])
    process = start_kov(board, "slave")
    eps = up(board, "slave", SLAVE_PEERS, process)
    master, gc, zor = eps["kov_master"], eps["ground_control"], eps["zor"]
    qgc = mavlink.MAVLink(None, srcSystem=255, srcComponent=190)
    aircraft = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)
    # A COMMAND_ACK for a ground station whose ids differ from the configured ones reaches ground control, and
    # nothing goes back across the radio.
    master.send(enough(mavlink.MAVLink_command_ack_message(400, 0, 0, 0, 255, 190).pack(aircraft)))
    gc.wait(lambda m: m.get_type() == "COMMAND_ACK" and m.command == 400, what="the COMMAND_ACK")
    # A mission item for it as well.
    master.send(enough(mavlink.MAVLink_mission_item_int_message(255, 190, 7, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0,
                                                                0).pack(aircraft)))
    gc.wait(lambda m: m.get_type() == "MISSION_ITEM_INT" and m.seq == 7, what="the mission item")
    # An answer of the air daemon for ground control, addressed as the daemons address it: (251, 1).
    daemon = mavlink.MAVLink(None, srcSystem=1, srcComponent=251)
    master.send(enough(mavlink.MAVLink_param_ext_ack_message(b"kov_master", b"KOV_PING,9", 0, 0).pack(daemon)))
    gc.wait(lambda m: m.get_type() == "PARAM_EXT_ACK" and m.param_value == "KOV_PING,9", what="the ACK")
    # The ground setting service's traffic goes to ground control and across the radio.
    zor.send(enough(mavlink.MAVLink_system_time_message(31, 0).pack(mavlink.MAVLink(None, 1, 89))))
    gc.wait(lambda m: m.get_type() == "SYSTEM_TIME" and m.time_unix_usec == 31, what="zor's frame")
    master.wait(lambda m: m.get_type() == "SYSTEM_TIME" and m.time_unix_usec == 31, what="zor's frame")
    # Ground control's command for the air daemon goes across unchanged.
    gc.send(mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_master", b"KOV_PING,3", 0).pack(qgc))
    master.wait(lambda m: m.get_type() == "PARAM_EXT_SET" and m.param_value == "KOV_PING,3", what="the SET")
    returned = [m for m in master.drain(0.5) if m.get_type() in ("COMMAND_ACK", "MISSION_ITEM_INT",
                                                                 "PARAM_EXT_ACK")]
    assert not returned
    stop(process)


# --- commands and events ---------------------------------------------------------------------------------------


PING = "fd1c000000ff0043010001f36b6f765f736c617665000000000000004b4f565f50494e472c35da6d"
PING_ACK = "fd1a00000001fb4401006b6f765f736c617665000000000000004b4f565f50494e472c3557b3"


def test_commands_and_events_against_a_scripted_modem(make_board, tmp_path):
    board = make_board(unit="ground", overlay=[overlay(tmp_path, link_config("slave", SLAVE_PEERS),
                                                       at="<ATDevName>/dev/TTYRVX02</ATDevName>")])
    modem = board.at_peer("/dev/TTYRVX02", [
        ("AT^DACS?", "\r\n^DACS: 1,1\r\n\r\nOK\r\n"),
        ("AT^DSYS?", None),  # a silent modem
    ], default="\r\nOK\r\n")
    process = start_kov(board, "slave")
    gc = Endpoint(board, "ground_control", 14611, 255, 0)
    # The very first answer to ground control's ping is exactly this frame.
    deadline = time.monotonic() + 30
    answer = b""
    while time.monotonic() < deadline and not answer:
        gc.send(bytes.fromhex(PING))
        gc.sock.settimeout(0.5)
        try:
            answer = gc.sock.recv(4096)
        except (socket.timeout, ConnectionRefusedError):
            pass
    assert answer.hex() == PING_ACK
    gcm = mavlink.MAVLink(None, srcSystem=255, srcComponent=0)

    def ask(value):
        gc.send(mavlink.MAVLink_param_ext_set_message(1, 243, b"kov_slave", value.encode(), 0).pack(gcm))
        name = value.split(",")[0]
        return gc.wait(lambda m: m.get_type() == "PARAM_EXT_ACK" and m.param_value.startswith(name), timeout=20,
                       what=f"the answer to {value}")

    ack = ask("KOV_GET_ACCESS_STATE")
    assert (ack.param_value, ack.param_result, ack.param_id) == ("KOV_GET_ACCESS_STATE,YES,YES", 0, "kov_slave")
    modem.wait_for("AT^DACS?")
    ack = ask("KOV_GET_SYNC_STATE")  # unanswered: the query times out and fails
    assert ack.param_result == 4
    ack = ask("KOV_ENABLE_EVENT,YES")
    assert (ack.param_value, ack.param_result) == ("KOV_ENABLE_EVENT,YES,0,255", 0)
    modem.send("\r\n^DACSI:1\r\n")
    event = gc.wait(lambda m: m.get_type() == "PARAM_EXT_VALUE", what="the access event")
    assert event.param_value == "KOV_EVT_ACCESS_STATE,YES"
    # The version and log commands are neither executed nor answered.
    gc.send(mavlink.MAVLink_param_ext_set_message(1, 243, b"kov_slave", b"KOV_GET_VERSION", 0).pack(gcm))
    ack = ask("KOV_PING,77")
    assert ack.param_value == "KOV_PING,77"
    stop(process)


# --- encryption ---------------------------------------------------------------------------------------------


def test_an_encrypted_burst_arrives_whole_and_each_piece_decrypts(make_board, tmp_path):
    peers = dict(MASTER_PEERS)
    board = make_board(overlay=[overlay(tmp_path, link_config("master", peers,
                                                              uart("flight_control", 1, 1, "/dev/ttyS0"),
                                                              encrypt=("kov_slave",)))])
    fc = board.pty("/dev/ttyS0")
    process = start_kov(board, "master")
    fc_mav = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)
    slave = Endpoint(board, "kov_slave", 14601, 1, 243)
    pieces = b""

    def collect(timeout=0.3):
        nonlocal pieces
        slave.sock.settimeout(timeout)
        try:
            pieces += slave.sock.recv(65536)
        except (socket.timeout, ConnectionRefusedError):
            pass

    # Until the daemon knows the endpoint (its first datagram, a stray byte that decryption drops) its frames
    # go nowhere: the flight controller talks until the first piece comes.
    def flowing():
        assert process.poll() is None, process.stdout.read().decode()
        slave.send(b"\x00")
        fc.write(mavlink.MAVLink_system_time_message(1, 0).pack(fc_mav) * 10)
        collect()
        return len(pieces) >= 132

    wait_for(flowing, 30, "the first encrypted piece")
    burst = b"".join(mavlink.MAVLink_system_time_message(100 + i, i).pack(fc_mav) for i in range(60))
    fc.write(burst)
    fc.write(mavlink.MAVLink_system_time_message(999, 0).pack(fc_mav) * 8)  # fills the burst's last piece

    def decrypted():
        usable = len(pieces) - len(pieces) % 132
        plain = b""
        for offset in range(0, usable, 132):
            assert pieces[offset:offset + 4] == b"\x55" * 4
            plain += subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", KEY],
                                    input=pieces[offset + 4:offset + 132], capture_output=True,
                                    check=True).stdout
        return plain

    wait_for(lambda: (collect(), burst in decrypted())[1], 30, "the whole burst, in order")

    # The other way: pieces encrypted here are decrypted and routed, a heartbeat to the flight controller.
    ground = mavlink.MAVLink(None, srcSystem=255, srcComponent=0)
    plain = b"".join(mavlink.MAVLink_heartbeat_message(6, 0, 0, 55, 0, 3).pack(ground) for _ in range(13))
    plain = plain[:256]
    cipher = subprocess.run(["openssl", "enc", "-e", "-aes-128-ecb", "-nopad", "-K", KEY], input=plain,
                            capture_output=True, check=True).stdout
    slave.send(b"\x55" * 4 + cipher[:128] + b"\x55" * 4 + cipher[128:])
    parser = mavlink.MAVLink(None)
    parser.robust_parsing = True

    def heartbeat_at_fc():
        data = fc.read(0.3)
        return data and any(m.get_type() == "HEARTBEAT" and m.custom_mode == 55
                            for m in parser.parse_buffer(data) or [])

    wait_for(heartbeat_at_fc, 20, "the decrypted heartbeat at the flight controller")
    stop(process)


# --- Binder clients -------------------------------------------------------------------------------------------


def test_binder_clients_come_and_go(make_board, tmp_path):
    def end(probe, pid):
        board.run("kill", "-9", pid)  # killed, not ended: its death notice ends the registration
        probe.wait(timeout=20)

    board = make_board(unit="ground", overlay=[overlay(tmp_path, link_config("slave", SLAVE_PEERS))])
    process = start_kov(board, "slave")
    eps = up(board, "slave", SLAVE_PEERS, process)
    links_loopers = looper_threads(board, board.run("pgrep", "-x", "kov").stdout.split()[0])
    master = eps["kov_master"]
    app = mavlink.MAVLink(None, srcSystem=1, srcComponent=190)
    aircraft = mavlink.MAVLink(None, 1, 1)
    for round_ in range(18):
        # The daemon may still be taking the previous client's link down: a refused registration is retried.
        probe = wait_for(lambda: _probe(board, "190", "1"), 30, f"client {round_} to register")
        pid = probe.pid_on_board
        # Random bytes and a cut frame in front of it (bad input on a Binder link) leave it forwarding.
        junk = bytes(random.Random(round_).randrange(256) for _ in range(300))
        cut = mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_master", b"KOV_PING,4", 0).pack(app)[:20]
        data = junk + cut + enough(mavlink.MAVLink_system_time_message(1000 + round_, 0).pack(app)) * 2
        probe.stdin.write(data.hex() + "\n")
        assert probe.stdout.readline().strip() == "sent 0"
        tagged(master, 1000 + round_)
        # ... and a frame for the application reaches it, byte for byte.
        frames = enough(mavlink.MAVLink_command_long_message(1, 190, 2000 + round_, 0, 0, 0, 0, 0, 0, 0,
                                                              0).pack(aircraft))
        master.send(frames)
        received = ""
        while len(received) < len(frames.hex()):
            line = probe.stdout.readline().strip()
            assert line.startswith("received "), line
            received += line.split()[1]
        assert received == frames.hex()
        end(probe, pid)
    # Processes that send without ever registering give their parsing channel back when they end: more of them
    # in turn than there are channels all get their bytes taken in.
    for round_ in range(18):
        sender = board.popen("/sim/kov-client-probe", "none", "none", stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True, bufsize=1)
        pid = sender.stdout.readline().split()[2]
        sender.stdin.write(enough(mavlink.MAVLink_system_time_message(3000 + round_, 0).pack(app)).hex() + "\n")
        assert sender.stdout.readline().strip() == "sent 0", f"sender {round_}"
        end(sender, pid)
    # ... and give back their receiver's threads as soon as they end, not only when the next process comes.
    kov = board.run("pgrep", "-x", "kov").stdout.split()[0]
    wait_for(lambda: looper_threads(board, kov) == links_loopers, 20, "the ended senders' loops to end")
    assert process.poll() is None
    stop(process)


def looper_threads(board, pid):
    """How many receiver loop threads ("Data Looper", "Msg Looper") the process runs."""
    names = board.run("sh", "-c", f"cat /proc/{pid}/task/*/comm").stdout.split("\n")
    return sum(1 for name in names if name in ("Data Looper", "Msg Looper"))


# --- streams and bad input --------------------------------------------------------------------------------------


def foreign_frames(rng):
    """MAVLink 1 and 2 frames of messages the common dialect lacks (an autopilot's own ids)."""
    frames = []
    for i in range(20):
        payload = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
        if i % 2:
            frames.append(bytes([0xfd, len(payload), 0, 0, i, 1, 1, 178, 0, 0]) + payload + b"\x12\x34")
        else:
            frames.append(bytes([0xfe, len(payload), i, 1, 1, 193]) + payload + b"\x56\x78")
    return frames


def test_a_stream_of_any_dialect_from_the_serial_port_arrives_whole(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, link_config("master", MASTER_PEERS,
                                                              uart("flight_control", 1, 1, "/dev/ttyS0")))])
    fc = board.pty("/dev/ttyS0")
    process = start_kov(board, "master")
    eps = up(board, "master", MASTER_PEERS, process)
    slave = eps["kov_slave"]
    rng = random.Random(5)
    fc_mav = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)
    stream = b""
    for i, foreign in enumerate(foreign_frames(rng)):
        stream += foreign + mavlink.MAVLink_system_time_message(500 + i, i).pack(fc_mav)
    slave.raw = b""
    position = 0
    while position < len(stream):
        size = rng.randrange(1, 60)
        fc.write(stream[position:position + size])
        position += size
    wait_for(lambda: (slave.messages(0.2), stream in slave.raw)[1], 20, "the whole stream, in order")
    stop(process)


def test_bad_input_on_every_link_leaves_it_forwarding(make_board, tmp_path):
    board = make_board(overlay=[overlay(tmp_path, link_config("master", MASTER_PEERS,
                                                              uart("flight_control", 1, 1, "/dev/ttyS0")))])
    fc = board.pty("/dev/ttyS0")
    process = start_kov(board, "master")
    eps = up(board, "master", MASTER_PEERS, process)
    rng = random.Random(7)
    good = mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_master", b"KOV_PING,4", 0)
    cut = good.pack(mavlink.MAVLink(None, 255, 0))[:20]
    unterminated = mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_masterXXXXXX", b"K" * 128, 0)
    # Where each peer's own frame goes on the air side.
    seen_at = {"camera": "kov_slave", "zor": "kov_slave", "rtk": "kov_slave", "kov_slave": "camera"}
    for index, (name, ep) in enumerate(eps.items()):
        ep.send(bytes(rng.randrange(256) for _ in range(500)))
        ep.send(cut)
        ep.send(unterminated.pack(ep.mav))
        # A frame start among the random bytes may take up to 280 of the bytes after it: good frames follow
        # until one comes through.
        good_frame = enough(mavlink.MAVLink_system_time_message(300 + index, 0).pack(ep.mav))
        receiver = eps[seen_at[name]]

        def forwarded():
            ep.send(good_frame)
            return any(tag(m) == ("SYSTEM_TIME", 300 + index) for m in receiver.messages(0.3))

        wait_for(forwarded, 30, f"a good frame from {name} after the bad input")
    fc.write(bytes(rng.randrange(256) for _ in range(500)) + cut)
    fc_frame = enough(mavlink.MAVLink_system_time_message(99, 0).pack(mavlink.MAVLink(None, 1, 1)))

    def fc_forwarded():
        fc.write(fc_frame)
        return any(tag(m) == ("SYSTEM_TIME", 99) for m in eps["kov_slave"].messages(0.3))

    wait_for(fc_forwarded, 30, "a good frame from the flight controller after the bad input")
    assert process.poll() is None
    stop(process)


# --- both units -------------------------------------------------------------------------------------------------


def join(air, ground):
    """A cable between the two boards: the radio's addresses of the shipped configuration on a veth pair."""
    suffix = f"{os.getpid() % 10000}{air.init_pid % 1000}"
    a, g = f"ka{suffix}", f"kg{suffix}"
    subprocess.run(["ip", "link", "add", a, "type", "veth", "peer", "name", g], check=True)
    subprocess.run(["ip", "link", "set", a, "netns", str(air.init_pid)], check=True)
    subprocess.run(["ip", "link", "set", g, "netns", str(ground.init_pid)], check=True)
    for board, dev, address in ((air, a, "192.168.0.1/24"), (ground, g, "192.168.0.2/24")):
        board.run("ip", "addr", "add", address, "dev", dev)
        board.run("ip", "link", "set", dev, "up")
        board.run("ip", "link", "set", "lo", "up")


def test_both_units_with_the_shipped_configuration(make_board):
    air = make_board(unit="air")
    ground = make_board(unit="ground")
    join(air, ground)
    for board in (air, ground):
        board.at_peer("/dev/TTYRVX02", default="\r\nOK\r\n")
    fc = air.pty("/dev/ttyS0")
    kov_air = start_kov(air, "master")
    kov_ground = start_kov(ground, "slave")
    gc = Endpoint(ground, "ground_control", 14550, 255, 0)
    fc_mav = mavlink.MAVLink(None, srcSystem=1, srcComponent=1)
    fc_parser = mavlink.MAVLink(None)
    fc_parser.robust_parsing = True

    # The aircraft's traffic reaches ground control across the radio ...
    def aircraft_heard():
        assert kov_air.poll() is None and kov_ground.poll() is None
        fc.write(enough(mavlink.MAVLink_system_time_message(42, 0).pack(fc_mav)))
        gc.send(enough(mavlink.MAVLink_system_time_message(1, 0).pack(gc.mav)))
        return any(tag(m) == ("SYSTEM_TIME", 42) for m in gc.messages(0.3))

    wait_for(aircraft_heard, 30, "the flight controller's frame at ground control")
    # ... and ground control's reaches the flight controller.
    gc.send(enough(mavlink.MAVLink_set_mode_message(1, 0, 77).pack(gc.mav)))

    def set_mode_at_fc():
        data = fc.read(0.3)
        return data and any(tag(m) == ("SET_MODE", 77) for m in fc_parser.parse_buffer(data) or [])

    wait_for(set_mode_at_fc, 20, "ground control's SET_MODE at the flight controller")
    # A command to the air daemon gets exactly one answer, and then the radio is quiet.
    gc.drain(0.3)
    gc.send(mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_master", b"KOV_PING,8", 0).pack(gc.mav))
    ack = gc.wait(lambda m: m.get_type() == "PARAM_EXT_ACK", what="the air daemon's answer")
    assert (ack.param_id, ack.param_value, ack.param_result) == ("kov_master", "KOV_PING,8", 0)
    # Had it travelled between the daemons, copies of it would come before the answer to the next command.
    gc.send(mavlink.MAVLink_param_ext_set_message(1, 242, b"kov_master", b"KOV_PING,9", 0).pack(gc.mav))
    answers = []
    gc.wait(lambda m: m.get_type() == "PARAM_EXT_ACK" and (answers.append(m.param_value) or
                                                          m.param_value == "KOV_PING,9"), what="the next answer")
    assert answers == ["KOV_PING,9"]
    stop(kov_air)
    stop(kov_ground)


def test_a_client_with_the_ids_of_an_unconfigured_well_known_component_receives(make_board, tmp_path):
    # No ground control in the link configuration: a local application at its ids (0, 255) stands in for it.
    peers = {name: address for name, address in SLAVE_PEERS.items() if name != "ground_control"}
    peers["kov_master"] = SLAVE_PEERS["kov_master"]
    board = make_board(unit="ground", overlay=[overlay(tmp_path, link_config("slave", peers))])
    process = start_kov(board, "slave")
    master = Endpoint(board, "kov_master", SLAVE_PEERS["kov_master"][2], 1, 242)
    probe = wait_for(lambda: _probe(board, "0", "255"), 30, "the client to register")
    aircraft = mavlink.MAVLink(None, 1, 1)
    frames = enough(mavlink.MAVLink_system_time_message(4242, 0).pack(aircraft))

    def delivered():
        master.send(frames)  # from the aircraft: for ground control
        line = probe.stdout.readline().strip()
        return line.startswith("received ") and frames.hex()[:40] in line

    wait_for(delivered, 30, "ground control's frame at the client")
    board.run("kill", "-9", probe.pid_on_board)
    probe.wait(timeout=20)
    stop(process)


def _probe(board, component, system):
    probe = board.popen("/sim/kov-client-probe", component, system, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        text=True, bufsize=1)
    words = probe.stdout.readline().split()
    if words[:2] == ["registered", "0"]:
        probe.pid_on_board = words[2]
        return probe
    probe.stdin.close()  # a refused client ends with its input
    probe.wait(timeout=20)
    return None
