#!/usr/bin/env python3
"""A serial terminal's wire: joins the terminal this runs in (a tmux pane)
to a serial port of the test machine, QEMU's Unix socket for it. Keys go
to the port as they are typed, the port's bytes to the terminal unchanged,
and every byte from the port is also appended to LOG, so that a test can
read what the line carried as well as what the terminal made of it.

Usage: tests/console/systemd_line_relay.py SOCKET LOG
"""

import os
import select
import socket
import sys
import termios
import tty


def main():
    line = socket.socket(socket.AF_UNIX)
    line.connect(sys.argv[1])
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        with open(sys.argv[2], "ab", buffering=0) as log:
            while True:
                ready, _, _ = select.select([0, line], [], [])
                if line in ready:
                    data = line.recv(1 << 16)
                    if not data:
                        return 0
                    log.write(data)
                    while data:
                        data = data[os.write(1, data):]
                if 0 in ready:
                    keys = os.read(0, 1 << 10)
                    if not keys:
                        return 0
                    line.sendall(keys)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)


if __name__ == "__main__":
    sys.exit(main())
