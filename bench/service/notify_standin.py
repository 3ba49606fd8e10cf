#!/usr/bin/python3
"""A stand-in for a copy whose start failed, as the user's service manager sees it: it
never listens, exits 0 on SIGTERM, and says to the manager what MODE asks:
  silent  nothing (no READY=1: the start never ends);
  ready   READY=1 and no watchdog ping after it.
For bench/service/failed_start.sh, which sets it as the unit's ExecStart."""
import os
import signal
import socket
import sys
import time


def notify(message):
    address = os.environ.get("NOTIFY_SOCKET", "")
    if not address:
        return
    if address.startswith("@"):
        address = "\0" + address[1:]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as connection:
        connection.connect(address)
        connection.send(message.encode())


signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
if sys.argv[1] == "ready":
    notify("READY=1")
while True:
    time.sleep(60)
