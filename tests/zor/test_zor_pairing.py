"""Pairing by match code: a kernel uevent on the air unit gives both units a new password of their own. The test
stands in for the radio link between the two units: it carries what one zor sends to the other."""

import threading

from zorsim import MASTER, SLAVE, Modem, MavPeer, Zor

PAIRED_INFO = "/data/zor_paired_info"
PASSWORD_FILE = "/data/zor_password"


class Relay:
    """Carries the master's frames for the slave and the slave's answers back, as the link would."""

    def __init__(self, master_peer, slave_peer):
        self.stop = threading.Event()
        self.threads = [
            threading.Thread(target=self._carry, args=(master_peer, slave_peer, SLAVE), daemon=True),
            threading.Thread(target=self._carry, args=(slave_peer, master_peer, MASTER), daemon=True),
        ]
        for t in self.threads:
            t.start()

    def _carry(self, source, sink, component):
        while not self.stop.is_set():
            msg = source.conn.recv_match(blocking=True, timeout=0.2)
            if msg is None or msg.get_type() not in ("PARAM_EXT_SET", "PARAM_EXT_ACK"):
                continue
            if msg.get_type() == "PARAM_EXT_SET" and msg.target_component != component:
                continue
            sink.conn.write(msg.get_msgbuf())

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join()


VERBOSE = "sed -i 's/<LogLevel>info</<LogLevel>verbose</' /etc/zor/zor_sw_config.xml"


def exists(board, path):
    return board.run("test", "-e", path, check=False).returncode == 0


def test_match_code_pairs_master_and_slave_and_a_restarted_slave_keeps_the_password(zor_board, make_board):
    air, air_modem, air_peer = zor_board("air")
    air.sh("mkdir -p /sys/tolva /data/etc && printf 0a1b2c3d4e5f > /sys/tolva/chip_id")
    air.sh(VERBOSE)
    master = Zor(air, "master")
    air_peer.heard()
    ground, ground_modem, ground_peer = zor_board("ground")
    ground.sh("mkdir -p /data/etc && " + VERBOSE)
    slave = Zor(ground, "slave")
    ground_peer.heard()
    relay = Relay(air_peer, ground_peer)
    try:
        # One from another sender is refused, and the listener goes on to take the kernel's.
        air.uevent("change@/devices/platform/matchcode", "ACTION=change", "MATCHCODE_STATE=UP", kernel=False)
        air.uevent("change@/devices/platform/matchcode", "ACTION=change", "MATCHCODE_STATE=UP")
        ground.wait_for(lambda: exists(ground, PAIRED_INFO), 30, "the slave's pairing record")
        air.wait_for(lambda: air_modem.password not in ("QPWKZM", "0A1B2C3D"), 30, "the master's new password")
    finally:
        relay.close()
    password = air.read(PASSWORD_FILE)
    assert len(password) == 8 and all(c in "0123456789ABCDEF" for c in password)
    stored = ground.read(PAIRED_INFO, text=False)
    assert stored == bytes(65) + password.encode() + bytes(24)
    assert air_modem.password == password
    ground.wait_for(lambda: ground_modem.password == password, 10, "the slave's modem on the new password")
    assert air.run("stat", "-c", "%a", PASSWORD_FILE).stdout.strip() == "600"
    assert master.interrupt() == 0
    assert slave.interrupt() == 0
    # Every line down to verbose was logged, and no password among them.
    for board in (air, ground):
        log = board.read("/data/zor.log")
        assert "binded status" in log or "ZOR_PW_RECV" in log or "MASTER_PW" in log
        for secret in (password, "0A1B2C3D", "QPWKZM"):
            assert secret not in log

    # A slave whose modem lost the password (back on the default) programs it again at start.
    ground.restart()
    modem = Modem(ground)
    peer = MavPeer(ground)
    restarted = Zor(ground, "slave")
    modem.wait_for(f'AT^DAPI="{password}"')
    assert modem.password == password
    restarted.stop()
    peer.close()
