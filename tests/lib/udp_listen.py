#!/usr/bin/python3
# Writes down every UDP datagram that reaches a port, one line each, as it comes:
#
#   udp_listen.py PORT LOG
#
# "EPOCH ADDRESS:PORT HEX" in LOG (line-buffered, so a test reads each at once). Bound to
# every address of the host (its network namespace), as a sender waiting for its "ACK"
# is. Runs until it is ended (SIGTERM).
import socket
import sys
import time

port = int(sys.argv[1])
with open(sys.argv[2], "a", buffering=1, encoding="ascii") as log:
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("0.0.0.0", port))
    while True:
        data, (address, source_port) = listener.recvfrom(65536)
        log.write(f"{time.time():.6f} {address}:{source_port} {data.hex()}\n")
