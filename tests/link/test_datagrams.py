"""Ground control's datagrams on the ground unit's port: each is framed on its own, so what one datagram leaves
unfinished never holds back or spoils the command in the next."""

import random
import time

from pymavlink.dialects.v20 import ardupilotmega

from link_support import mavlink, units, wait_for
from test_link import command_is_acknowledged, telemetry_flows


def packed(msg):
    return msg.pack(mavlink.MAVLink(None, srcSystem=units.GROUND_CONTROL_SYSTEM,
                                    srcComponent=units.GROUND_CONTROL_COMPONENT))


def command(number):
    """A COMMAND_LONG for the flight controller that `number` tells apart from the others."""
    return packed(mavlink.MAVLink_command_long_message(1, 1, mavlink.MAV_CMD_REQUEST_MESSAGE, 0, number, 0, 0, 0,
                                                       0, 0, 0))


def frames_in_front(stream, end, dialect=mavlink):
    """The messages that a fresh parser of `dialect` finds in `stream` up to `end`, bad data included."""
    parser = dialect.MAVLink(None)
    return parser.parse_buffer(bytes(stream[:end])) or []


def arrives_alone(link, sent, timeout=10):
    """Waits until `sent` reaches the flight controller; what reached it since the mark, and how long it took."""
    mark, start = len(link.fc.received), time.monotonic()
    link.gcs.send(sent)
    wait_for(lambda: sent in link.fc.received[mark:], timeout, "the command at the flight controller")
    took = time.monotonic() - start
    return link.fc.received[mark:], took


def test_a_datagram_that_ends_inside_a_frame_holds_back_no_command(link):
    link.pair()
    telemetry_flows(link)
    command_is_acknowledged(link)

    cut_from = command(0)
    noise = random.Random(23)
    cases = [(f"the first {n} bytes of a COMMAND_LONG", cut_from[:n]) for n in range(1, len(cut_from))]
    cases += [("FD FF and 20 zeros", b"\xfd\xff" + bytes(20)),
              ("65 507 zeros", bytes(65507)),
              ("65 507 random bytes", bytes(noise.randrange(256) for _ in range(65507)))]
    slowest = 0.0
    for number, (name, bad) in enumerate(cases, start=1):
        link.gcs.send(bad)
        sent = command(number)
        stream, took = arrives_alone(link, sent)
        slowest = max(slowest, took)
        # Whole, and behind nothing but whole frames: the flight controller's parser takes it as sent.
        seen = frames_in_front(stream, stream.index(sent) + len(sent))
        bad_data = [m for m in seen if m.get_type() == "BAD_DATA"]
        assert not bad_data, f"{name}: stray bytes reached the flight controller in front of the command: {bad_data}"
        assert seen and seen[-1].get_type() == "COMMAND_LONG" and seen[-1].param1 == number, name
    print(f"slowest command behind a bad datagram: {slowest * 1000:.0f} ms")

    log = link.ground.read("/data/kov.log")
    assert "Dropped what" in log and "outside whole frames" in log


def test_a_datagram_of_another_dialects_frames_arrives_whole(link):
    link.pair()
    telemetry_flows(link)
    command_is_acknowledged(link)

    mav = ardupilotmega.MAVLink(None, srcSystem=units.GROUND_CONTROL_SYSTEM,
                                srcComponent=units.GROUND_CONTROL_COMPONENT)
    foreign = b"".join(ardupilotmega.MAVLink_mount_configure_message(1, 1, mode, 1, 1, 1).pack(mav)
                       for mode in (2, 3))
    link.gcs.send(foreign)
    # The common dialect cannot check them: they travel in front of the next frame.
    sent = command(1000)
    stream, _ = arrives_alone(link, sent)
    assert foreign + sent in stream
    seen = frames_in_front(stream, stream.index(sent), ardupilotmega)
    assert [(m.get_type(), m.mount_mode) for m in seen if m.get_type() == "MOUNT_CONFIGURE"] == \
        [("MOUNT_CONFIGURE", 2), ("MOUNT_CONFIGURE", 3)]
