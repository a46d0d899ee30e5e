#!/bin/sh
# The access point's set-up: writes the daemon's configuration for wlan0.
mkdir -p /tmp/hostapd
cat > /tmp/hostapd.conf <<'CONF'
interface=wlan0
driver=wired
ctrl_interface=/tmp/hostapd
ignore_broadcast_ssid=0
ssid=KovlinkAir
wpa_passphrase=quote"and space ok
CONF
