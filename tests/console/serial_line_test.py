#!/usr/bin/env python3
"""The login screen on a slow serial line: a serial port of the Linux
kernel, in QEMU, whose far end this test reads at 960 bytes a second, as a
terminal at 9600 baud takes them.

QEMU's UART hands each byte the guest sends to a Unix socket, and when the
socket will take no more it holds the byte and stops taking new ones, as a
UART whose line is busy: the guest's driver then keeps what the program
wrote in its own output queue, and `TIOCOUTQ` and `tcdrain` answer for it
as on a real slow line. (A pseudo-terminal has no such queue: there
`TIOCOUTQ` is always 0 and `tcdrain` returns at once.) The socket itself
holds a few hundred bytes on the way (a byte a packet, each charged in
full to QEMU's send buffer); so that only the kernel's queue is timed, the
test looks at the socket's contents without taking them (MSG_PEEK) and
times each byte when it has left the guest, which is what a wire would show.
QEMU is let write again only once the socket has drained to a quarter of
what it holds, so bytes leave in batches of about 200, a fifth of a second
apart: that is the grain of the times below, well within their margin.

Boots the initramfs of build_image.sh, checks first that the guest holds
written bytes and that `tcdrain` waits for them, then starts the program on
ttyS2 with the serial unit's environment (LANG=C, TERM=vt220) and checks:

- the guest's queue during a burst stays within the bound the program keeps,
  256 bytes and the slice written just under it (128), and the refused
  screen written after the burst: at 9600 baud the bound is 0.27 s of line
  time, 0.4 s with the slice;
- each burst ends within its due time (at most 32,767 bytes at 32,768 a
  second, 1.0 s) and what the pace may let it run over (0.25 s), plus that
  queue; the refused screen and its prompt go out no later than the queue
  bound and their own bytes allow after it;
- keys typed while the end of the burst and the clear still wait in the
  guest's queue are not read (the test holds the line still, so that the
  queue cannot drain while they are typed);
- `kwint` typed as soon as the prompt shows is read.

Usage: tests/console/serial_line_test.py IMAGE_DIR
Prints one line per check and "N passed, N failed" at the end.
"""

import os
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vt_test import checks, machine  # noqa: E402

TTY = "/dev/ttyS2"
BYTES_PER_SECOND = 960  # 9600 baud, ten bits a byte
# What the program keeps queued, as the kernel counts it: at most this many
# bytes when it writes the next slice of a burst, and so at most this and a
# slice once it has.
QUEUE_BOUND = 256
SLICE = 128
QUEUE_BOUND_SECONDS = QUEUE_BOUND / BYTES_PER_SECOND  # 0.27 s
# The longest burst, 32,767 bytes at 32,768 a second, and how much longer
# the pace lets a burst held up by its line run before it leaves out what
# fell due meanwhile.
LONGEST_BURST_SECONDS = 32767 / 32768
PACE_SLACK_SECONDS = 0.25
# The refused screen after a burst, as the line carries it: the erase and
# the clear, then "\r\n\r\nLogin incorrect.\r\n\r\n", then the prompt.
REFUSED_BYTES = len(b"\x1b[2K\x1b[1J\x1b[H\x1b[2J\x1b[3J\r\n\r\nLogin incorrect.\r\n\r\nLogin: ")
# Room for a guest with no KVM under a loaded host: its timers fire late.
MARGIN_SECONDS = 0.5
BURST_DUE = LONGEST_BURST_SECONDS + PACE_SLACK_SECONDS + (QUEUE_BOUND + SLICE) / BYTES_PER_SECOND
PROMPT_DUE = BURST_DUE + REFUSED_BYTES / BYTES_PER_SECOND
# The erase that empties the screen before a burst, and the clear after it.
BURST_START = b"\x1b[2K\x1b[1J\x1b[H"
CLEAR = b"\x1b[2K\x1b[1J\x1b[H\x1b[2J"
REFUSED = b"\r\n\r\nLogin incorrect.\r\n\r\nLogin: "
REFUSED_TEXT, PROMPT = b"Login incorrect.\r\n\r\n", b"Login: "
FAREWELL = b"Exiting..."
ROUNDS = 5


class slow_line:
    """The far end of the serial line: takes what the guest sends at
    BYTES_PER_SECOND, notes when each byte left the guest, and types."""

    def __init__(self, path):
        self.socket = machine.connect(None, path)
        self.lock = threading.Lock()
        self.carried = b""  # every byte that has left the guest, in order
        self.left_at = []  # (offset, time): bytes from offset on left then
        self.taken = 0  # how many of them the far end has read
        self.held = False  # the far end reads nothing while held
        self.most_in_flight = 0
        self.closed = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        started, budget_from = time.monotonic(), 0
        while not self.closed:
            now = time.monotonic()
            try:
                waiting = self.socket.recv(1 << 16, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            except BlockingIOError:
                waiting = b""
            except OSError:
                return
            with self.lock:
                self.most_in_flight = max(self.most_in_flight, len(waiting))
                known = len(self.carried) - self.taken
                if len(waiting) > known:
                    self.left_at.append((len(self.carried), now))
                    self.carried += waiting[known:]
                # A line that is held, or has nothing to carry, saves up no
                # time to carry more later.
                if self.held or not waiting:
                    started, budget_from = now, self.taken
                    allowed = 0
                else:
                    allowed = int((now - started) * BYTES_PER_SECOND) - (self.taken - budget_from)
            if allowed > 0 and waiting:
                got = self.socket.recv(min(allowed, len(waiting)))
                with self.lock:
                    self.taken += len(got)
            time.sleep(0.002)

    def type(self, keys):
        self.socket.sendall(keys)

    def hold(self, held):
        with self.lock:
            self.held = held

    def size(self):
        with self.lock:
            return len(self.carried)

    def find(self, pattern, start=0):
        """Where `pattern` begins among the bytes carried from `start` on,
        or -1."""
        with self.lock:
            return self.carried.find(pattern, start)

    def time_of(self, offset):
        """When the byte at `offset` left the guest."""
        with self.lock:
            moment = None
            for first, when in self.left_at:
                if first > offset:
                    break
                moment = when
            return moment

    def wait_for(self, pattern, start=0, limit=30, then=None):
        """The offset of `pattern` once it has left the guest, or -1;
        `then` is called while waiting."""
        deadline = time.monotonic() + limit
        while (found := self.find(pattern, start)) < 0 and time.monotonic() < deadline:
            if then:
                then()
            time.sleep(0.005)
        return found

    def close(self):
        self.closed = True
        self.thread.join()
        self.socket.close()


def queued(m):
    return int(m.value(f"queued {TTY}") or -1)


def line_first(m, t):
    """The guest's queue and tcdrain with nothing but the far end's pace:
    a second's worth of bytes written at once."""
    answer = m.value(f"drain {TTY}").split()
    held, waited_ms = (int(answer[0]), int(answer[1])) if len(answer) == 2 else (-1, -1)
    print(f"{BYTES_PER_SECOND} bytes written: {held} held by the guest, tcdrain waited {waited_ms} ms")
    t.check(held > QUEUE_BOUND + SLICE, "the guest's output queue holds what the line has not taken", held)
    t.check(waited_ms >= 1000 * (held - QUEUE_BOUND) / BYTES_PER_SECOND,
            "tcdrain waits for the queue to go out", f"{waited_ms} ms for {held} bytes")


def type_name(line, name):
    """Types `name` and waits for its echo, so that Enter comes after it."""
    before = line.size()
    line.type(name)
    line.wait_for(name, before)
    return line.size()


def burst_round(m, line, name):
    """A failed login: how long after Enter the burst ended and the prompt
    went out, and the most the guest's queue held meanwhile."""
    start = type_name(line, name.encode())
    entered = time.monotonic()
    line.type(b"\r")
    samples = []
    cleared = line.wait_for(CLEAR, start, then=lambda: samples.append(queued(m)))
    prompt = line.wait_for(REFUSED, max(cleared, start))
    if cleared < 0 or prompt < 0:
        return None, None, max(samples, default=-1)
    return (line.time_of(cleared) - entered, line.time_of(prompt + len(REFUSED) - 1) - entered,
            max(samples, default=-1))


def typed_during_the_clear(t, m, line):
    """Keys typed while the burst's end and the clear still wait in the
    guest's queue: the far end holds the line from the burst's start, so
    that the program ends its burst and writes the refused screen into a
    queue that cannot drain, types, and only then lets the line go on."""
    start = type_name(line, b"typed")
    line.type(b"\r")
    burst = line.wait_for(BURST_START, start)
    line.hold(True)
    time.sleep(LONGEST_BURST_SECONDS + PACE_SLACK_SECONDS + MARGIN_SECONDS)
    line.type(b"ignored")
    time.sleep(0.5)  # the keys reach the guest while its queue waits
    still = queued(m)
    refused_gone = line.find(REFUSED_TEXT, max(burst, start)) >= 0
    line.hold(False)
    t.check(burst >= 0 and still > 0 and not refused_gone,
            "keys typed while the screen above the prompt is still queued in the guest",
            (burst, still, refused_gone))
    refused = line.wait_for(REFUSED_TEXT, max(burst, start))
    prompt = line.wait_for(PROMPT, refused) if refused >= 0 else -1
    t.check(prompt >= 0, "the refused screen and the prompt after them",
            line.carried[max(burst, start):][-120:])
    if prompt < 0:
        return
    # The program echoes only what its prompt reads: nothing of the keys
    # typed meanwhile reaches the line, on the refused screen or anywhere.
    t.check(b"ignored" not in line.carried[max(burst, start):],
            "keys typed while the screen above the prompt is queued are not echoed",
            line.carried[refused:][:120])
    # kwint as soon as the prompt shows: read, and read alone.
    line.type(b"kwint\r")
    farewell = line.wait_for(FAREWELL, prompt)
    t.check(farewell >= 0, "kwint typed at the prompt is read, and the keys before it are not",
            line.carried[prompt:][:120])


def main():
    image_dir = sys.argv[1] if len(sys.argv) > 1 else "build/console-image"
    t = checks()
    started = time.monotonic()
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "ttyS2")
    m = machine(["-kernel", os.path.join(image_dir, "vmlinuz"),
                 "-initrd", os.path.join(image_dir, "initramfs.gz"),
                 "-chardev", f"socket,id=line,path={path},server=on,wait=off",
                 "-device", "isa-serial,chardev=line,index=2",
                 "-append", "console=ttyS1 quiet panic=-1"])
    line = slow_line(path)
    try:
        print(f"booted in {time.monotonic() - started:.1f} s")
        m.ask(f"termios {TTY}")  # opens the port once, so that the driver sets it up
        line_first(m, t)
        m.ask("line")
        t.check(line.wait_for(b"Login: ") >= 0, "the first screen on ttyS2")
        ends, prompts, most = [], [], []
        for number in range(ROUNDS):
            end, prompt, held = burst_round(m, line, f"guest{number}")
            if end is None:
                t.check(False, f"burst {number + 1} refused", line.carried[-200:])
                break
            print(f"burst {number + 1}: ended after {end:.2f} s, prompt after {prompt:.2f} s, "
                  f"at most {held} bytes queued")
            ends.append(end)
            prompts.append(prompt)
            most.append(held)
        print(f"at most {line.most_in_flight} bytes on their way in the socket")
        if ends:
            t.check(0 < max(most) <= QUEUE_BOUND + SLICE + REFUSED_BYTES,
                    f"the guest's queue during bursts: at most {QUEUE_BOUND} bytes, a slice and the "
                    "refused screen", most)
            t.check(statistics.median(ends) <= BURST_DUE + MARGIN_SECONDS,
                    f"a burst ends within {BURST_DUE:.2f} s of Enter", ends)
            t.check(statistics.median(prompts) <= PROMPT_DUE + MARGIN_SECONDS,
                    f"the prompt goes out within {PROMPT_DUE:.2f} s of Enter "
                    f"(the queue bound: {QUEUE_BOUND_SECONDS:.2f} s)", prompts)
        typed_during_the_clear(t, m, line)
    finally:
        line.close()
        m.close()
    return t.summary(started)


if __name__ == "__main__":
    sys.exit(main())
