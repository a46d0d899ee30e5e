"""Test mode's way down puts the routing policy rules back as well: after "PDN DEACT" for the active context
both rule tables (IPv4 and IPv6) hold the unit's defaults, whatever rules were there before."""

from boards import wait_for
from test_qv_pex_mla import Agent, overlay_with_network_tools, read_exactly

# The local table first, then main and default: for IPv6 too, which the way down gives a default rule.
DEFAULT_RULES = ["0: from all lookup local", "32766: from all lookup main", "32767: from all lookup default"]


def rules(board, *family):
    out = board.run("ip", *family, "rule", "show").stdout
    return [" ".join(line.split()) for line in out.splitlines()]


def test_deactivation_leaves_the_default_rules_in_both_tables(make_board, tmp_path):
    board = make_board(overlay=[overlay_with_network_tools(tmp_path)],
                       props={"persist.sys.modem.autotest": "1"})
    for name in ("rndis0", "kxn40"):
        board.run("ip", "link", "add", name, "type", "veth", "peer", "name", name + "-peer")
    for chain in ("natctrl_FORWARD", "natctrl_tether_counters"):
        board.run("/system/bin/iptables", "-N", chain)
    board.run("/system/bin/iptables", "-t", "nat", "-N", "natctrl_nat_POSTROUTING")
    # Rules that some other set-up left, and a default rule gone missing: the way down clears and refills.
    board.run("ip", "rule", "add", "from", "10.0.0.0/24", "lookup", "100", "prio", "100")
    board.run("ip", "-6", "rule", "add", "from", "2001:db8::/64", "lookup", "100", "prio", "100")
    board.run("ip", "rule", "del", "prio", "32767")
    assert rules(board) != DEFAULT_RULES and rules(board, "-6") != DEFAULT_RULES

    agent = Agent(board, instance=0, modem_link="/dev/ttylogdata")
    agent.pc.write("AT+CGACT=1,1\r")
    assert read_exactly(agent.modem, 13) == b"AT+CGACT=1,1\r"
    agent.modem.write('\r\n^DPPPI:1,"10.0.0.5","10.0.0.1","8.8.8.8","8.8.4.4"\r\n')
    wait_for(lambda: "10.0.0.5/32" in board.run("ip", "addr", "show", "dev", "kxn40").stdout, 20,
             "the address on kxn40")

    agent.modem.write("\r\nPDN DEACT 1\r\n")
    wait_for(lambda: rules(board) == DEFAULT_RULES and rules(board, "-6") == DEFAULT_RULES, 20,
             "the default rules in both tables")
