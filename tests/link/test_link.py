"""The whole link on two units: pairing, telemetry and commands across the radio, a radio command's road, faults."""

import os
import time

import pytest

from link_support import mavlink, units, wait_for

FLIGHT_CONTROLLER = (1, 1)
KOV = {"air": (242, "kov_master"), "ground": (243, "kov_slave")}
ZOR_MASTER = (1, 88)
ZOR_SLAVE = (1, 89)


def from_fc(type_name):
    return lambda m: m.get_type() == type_name and (m.get_srcSystem(), m.get_srcComponent()) == FLIGHT_CONTROLLER


def telemetry_flows(link, timeout=90):
    """Attitude and position of the flight controller reach ground control from now on."""
    since = link.gcs.mark()
    for kind in ("ATTITUDE", "GLOBAL_POSITION_INT", "HEARTBEAT"):
        link.gcs.wait_for(from_fc(kind), timeout, since, f"the flight controller's {kind}")


def command_is_acknowledged(link, command=mavlink.MAV_CMD_COMPONENT_ARM_DISARM, timeout=60):
    """A COMMAND_LONG from ground control reaches the flight controller and its COMMAND_ACK comes back."""
    deadline = time.monotonic() + timeout
    while True:
        since = link.gcs.mark()
        link.gcs.send_msg(mavlink.MAVLink_command_long_message(1, 1, command, 0, 1, 0, 0, 0, 0, 0, 0))
        try:
            link.gcs.wait_for(lambda m: m.get_type() == "COMMAND_ACK" and m.command == command, 3, since)
            break
        except BaseException:
            if time.monotonic() > deadline:
                raise
    assert any(c.command == command for c in link.fc.commands)


def nothing_crosses(link):
    """Ground control hears the ground unit's own zor for three status ticks, and nothing of the air unit."""
    since = link.gcs.mark()
    wait_for(lambda: link.gcs.count("PARAM_EXT_SET", since) >= 3, 30, "three status ticks of the ground unit")
    crossed = [m for m in link.gcs.messages[since:] if m.get_srcComponent() in (1, 88, 242)]
    assert not crossed, f"frames of the air unit crossed an unpaired radio: {crossed[:3]}"


def cpu_seconds(board, pid):
    fields = board.read(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def nothing_spins(link, seconds=3.0):
    """No daemon of either unit burns a whole core while the link carries telemetry."""
    for board in (link.air, link.ground):
        for name in units.DAEMONS:
            for pid in units.pids(board, name):
                start, t0 = cpu_seconds(board, pid), time.monotonic()
                wait_for(lambda t=t0: time.monotonic() - t >= seconds, seconds + 5, "the measuring window")
                share = (cpu_seconds(board, pid) - start) / (time.monotonic() - t0)
                assert share < 0.5, f"{name} on the {board.unit} unit uses {share:.0%} of a core"


def test_pairing_carries_the_link_across_restarts_until_disconnected(link):
    assert not link.radio.state().up
    nothing_crosses(link)

    link.pair()
    telemetry_flows(link)
    command_is_acknowledged(link)

    # Nothing gives a restarted ground modem its type and password again (its zor programs only a modem on the
    # default password): the link comes back because both modems kept them.
    link.restart()
    assert units.paired(link.ground)
    back = link.radio.wait(lambda lk: lk.up and (lk.air.role, lk.ground.role) == ("master", "slave"), 90)
    assert back, link.radio.state()
    telemetry_flows(link)
    command_is_acknowledged(link, mavlink.MAV_CMD_REQUEST_MESSAGE)

    since = link.gcs.mark()
    link.gcs.wait_for(lambda m: m.get_srcComponent() == ZOR_SLAVE[1], 30, since, "the ground zor's status")
    link.gcs.param_ext_set(ZOR_SLAVE, "ZOR_DISCONNECT", b"\0")
    assert link.gcs.ack("ZOR_DISCONNECT", since).param_result == 0
    down = link.radio.wait_down(30)
    assert down and down.reason == "the access passwords differ"
    assert not units.paired(link.ground)
    nothing_crosses(link)
    assert link.gcs.bad_frames == 0


@pytest.mark.parametrize("link", ["encrypted"], indirect=True)
def test_an_encrypted_radio_link_carries_telemetry_and_commands(link):
    link.pair()
    telemetry_flows(link)
    command_is_acknowledged(link)

    # The encrypted stream is cut into pieces without regard to frames, and the air unit sends them while the radio
    # is still coming up: a frame cut by a piece that the radio lost reaches ground control as stray bytes in front
    # of the next whole frame. Once the link is steady, every byte is part of an intact frame, in order.
    bad_before, since = link.gcs.bad_frames, link.gcs.mark()
    wait_for(lambda: link.gcs.count("ATTITUDE", since) >= 100, 60, "100 attitude frames over the steady link")
    assert link.gcs.bad_frames == bad_before, [d.hex() for d in link.gcs.bad_datagrams[-3:]]
    seqs = [m.get_seq() for m in link.gcs.messages[since:]
            if (m.get_srcSystem(), m.get_srcComponent()) == FLIGHT_CONTROLLER]
    steps = [(b - a) % 256 for a, b in zip(seqs, seqs[1:])]
    assert all(step == 1 for step in steps), f"the flight controller's frames arrive out of order or lost: {steps}"


def test_a_radio_command_takes_its_road_and_each_daemon_answers_for_its_modem(link):
    link.pair()
    telemetry_flows(link)

    # The air modem's frequency changes by channel name: the table's 2432 MHz, programmed times ten.
    since = link.gcs.mark()
    link.gcs.param_ext_set(ZOR_MASTER, "ZOR_SETFRQCHAN", "5")
    ack = link.gcs.ack("ZOR_SETFRQCHAN", since)
    assert (ack.param_result, ack.get_srcComponent()) == (0, ZOR_MASTER[1])
    assert link.radio.wait(lambda lk: lk.air.earfcn == "24320", 30), link.radio.state()

    for unit, expected in (("air", "24320"), ("ground", link.radio.state().ground.earfcn)):
        component, name = KOV[unit]
        since = link.gcs.mark()
        link.gcs.param_ext_set((1, component), name, "KOV_GET_CONFIGURED_RADIO_PARAMS")
        ack = link.gcs.ack(name, since)
        assert ack.param_result == 0, ack
        assert ack.param_value.split(",")[1] == expected, (unit, ack.param_value)


def test_the_access_state_reaches_a_subscriber_as_an_event_and_a_query_as_the_modem_answers_it(link):
    link.pair()
    component, name = KOV["ground"]

    def access_state():
        since = link.gcs.mark()
        link.gcs.param_ext_set((1, component), name, "KOV_GET_ACCESS_STATE")
        ack = link.gcs.ack(name, since)
        assert ack.param_result == 0, ack
        return ack.param_value

    # The modem's access reports are off; the radio's state is on.
    assert access_state() == "KOV_GET_ACCESS_STATE,NO,YES"
    since = link.gcs.mark()
    link.gcs.param_ext_set((1, component), name, "KOV_ENABLE_EVENT,YES")
    assert link.gcs.ack(name, since).param_result == 0
    link.radio.jam(True)  # the radio failing is an access event
    link.gcs.wait_for(lambda m: m.get_type() == "PARAM_EXT_VALUE" and m.param_value == "KOV_EVT_ACCESS_STATE,NO",
                      30, since, "the access event of the radio's failure")
    assert access_state() == "KOV_GET_ACCESS_STATE,NO,NO"


def test_kov_and_zor_start_on_rvxd_ports_and_start_afresh_with_every_rvxd(link):
    roles = {"air": "master", "ground": "slave"}
    for board in (link.air, link.ground):
        role = roles[board.unit]
        # Each started once, on ports that existed: none ended for want of its port.
        log = board.log("main")
        for service in (f"kov-{role}", f"zor-{role}"):
            assert log.count(f"service '{service}' started") == 1, (service, log)
            assert f"service '{service}' (pid" not in log, (service, log)

        def daemons_gone(b=board):
            return units.pids(b, "kov") == [] and units.pids(b, "zor") == []

        def daemons_new(old, b=board):
            now = {n: units.pids(b, n) for n in ("kov", "zor")}
            return all(now[n] and not set(now[n]) & set(old[n]) for n in now)

        # A stopped rvxd takes its ports away, and the daemons on them with it, until rvxd is back.
        board.setprop("ctl.stop", "rvxd")
        wait_for(daemons_gone, 30, f"kov and zor stopped with rvxd on the {board.unit} unit")
        board.setprop("ctl.start", "rvxd")
        wait_for(lambda: daemons_new({"kov": [], "zor": []}), 60, f"kov and zor back on the {board.unit} unit")

        # A killed rvxd is restarted by init, and kov and zor start afresh on its new ports.
        old = {n: units.pids(board, n) for n in ("kov", "zor")}
        board.run("kill", "-KILL", *map(str, units.pids(board, "rvxd")))
        wait_for(lambda o=old: daemons_new(o), 60, f"kov and zor anew after rvxd on the {board.unit} unit")
        assert board.getprop("sys.rvxd.ready") == "1"

    # ... and they work: the units pair and carry the link.
    link.pair()
    telemetry_flows(link)
    command_is_acknowledged(link)


def test_telemetry_and_commands_resume_after_every_fault(link):
    link.pair()
    telemetry_flows(link)

    link.radio.jam(True)
    assert link.radio.wait_down(10)
    link.radio.jam(False)
    assert link.radio.wait_up(30)
    telemetry_flows(link)
    command_is_acknowledged(link)

    for board in (link.air, link.ground):
        old = units.pids(board, "rvxd")
        units.at(board, "AT^DSRST", timeout=2)  # the modem resets and rvxd ends: no OK comes
        wait_for(lambda b=board: units.pids(b, "rvxd") not in ([], old), 60, f"rvxd back on the {board.unit} unit")
        telemetry_flows(link)
        command_is_acknowledged(link)

    for board in (link.air, link.ground):
        for name in units.DAEMONS:
            old = units.pids(board, name)
            assert old, f"{name} does not run on the {board.unit} unit"
            board.run("kill", "-KILL", *map(str, old))
            wait_for(lambda b=board, n=name: units.pids(b, n) not in ([], old), 60,
                     f"{name} back on the {board.unit} unit")
            assert link.radio.wait_up(90), link.radio.state().reason
            telemetry_flows(link)
            command_is_acknowledged(link)

    nothing_spins(link)
    assert link.gcs.bad_frames == 0
