#!/usr/bin/env python3
"""Measures trevallion's figures and prints them.

Through a pipe, trevallion is timed side by side with bench/plain_writer.c,
a plain C program that writes the same bytes with one write() per burst, and
the ratio of the two is printed: runs alternate, and medians are compared, so
a noisy machine slows both alike. On a pseudo-terminal it measures how long
bursts take against the pace they should keep and how much processor time
they cost, that time side by side with bench/plain_pacer.c (a plain C
program that shows the same bursts in the same slices at the same pace: a
wake-up and a write a slice, nothing else), and how long bursts take on a
line slower than the pace; it also
measures the peak memory for one very long line and the processor time used
while waiting at the prompt.

Usage: bench/figures.py [PATH_TO_TREVALLION] [--vs OTHER_TREVALLION]
(default: build/trevallion). With --vs, it also measures the processor time
of the same bursts for both programs side by side, runs alternating, and
prints the ratio of the medians.

Exit status: 0 when every figure is within its bound; 1 when the bytes
differ from the plain writer's, a measurement could not be made, or the
bursts on a pseudo-terminal miss their due time as a whole (most of them
out of bounds, or the median burst late by more than a quarter of its due
time): a pace that is wrong, not a machine that is busy; 2 when only a
figure missed its bound (one burst, the processor time, ...), which a loaded
machine can cause.
"""

import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 32768  # noise bytes a second on a terminal
CPU_BOUND = 0.01  # of the wall time while bursts are shown
PROMPT_AGAIN = b"Login incorrect.\r\n\r\nLogin: "

# The figures that missed their bounds, each said in a line.
misses = []


def bounded(ok, figure):
    if not ok:
        misses.append(figure)
    return ok


def counts_for_failed_logins(n):
    """The burst lengths of n failed logins in a row, from the generator."""
    state, counts = 1, []

    def value():
        nonlocal state
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        return (state >> 16) & 0x7FFF

    for _ in range(n):
        count = value() % 50000
        counts.append(count)
        for _ in range(count):
            value()
    return counts


def build_plain(folder, name):
    target = os.path.join(folder, name)
    subprocess.run(["cc", "-O2", "-o", target, os.path.join(HERE, name + ".c")], check=True)
    return target


def timed(command, input_path):
    with open(input_path, "rb") as source:
        start = time.perf_counter()
        subprocess.run([command], stdin=source, stdout=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start


def side_by_side(program, plain, input_path, repeats):
    ours, theirs = [], []
    for _ in range(repeats):
        ours.append(timed(program, input_path))
        theirs.append(timed(plain, input_path))
    return statistics.median(ours), statistics.median(theirs)


def same_output(program, plain, input_path):
    outputs = []
    for command in (program, plain):
        with open(input_path, "rb") as source:
            outputs.append(subprocess.run([command], stdin=source, capture_output=True).stdout)
    return outputs[0] == outputs[1], len(outputs[0])


def pipe_figures(program, folder):
    plain = build_plain(folder, "plain_writer")
    logins = os.path.join(folder, "logins")
    with open(logins, "wb") as f:
        f.write(b"x\n" * 3000)
    empty = os.path.join(folder, "empty")
    open(empty, "wb").close()

    same, size = same_output(program, plain, logins)
    print(f"3,000 failed logins: {size / 1e6:.1f} MB written, same bytes as the C writer: {same}")
    if not same:
        return False
    ours, theirs = side_by_side(program, plain, logins, 15)
    bounded(ours / theirs <= 0.6, "3,000 failed logins through a pipe")
    print(f"  through a pipe to /dev/null: {ours * 1e3:.1f} ms against {theirs * 1e3:.1f} ms,"
          f" ratio {ours / theirs:.2f} (at most 0.6)")
    ours, theirs = side_by_side(program, plain, empty, 400)
    bounded(ours / theirs <= 1.5, "start-up and end")
    print(f"start-up and end on empty input: {ours * 1e3:.2f} ms against {theirs * 1e3:.2f} ms,"
          f" ratio {ours / theirs:.2f} (at most 1.5)")
    return True


class on_terminal:
    """trevallion on a pseudo-terminal, read as it writes."""

    def __init__(self, program):
        self.master, slave = os.openpty()
        env = {"TERM": "xterm", "LANG": "C.UTF-8"}
        self.child = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave,
                                      env=env, start_new_session=True)
        os.close(slave)
        self.output = b""

    def refuse(self, occurrences):
        """Types a failed login and waits for its refused screen, prompt and
        all: a line typed before the prompt shows is dropped unread."""
        self.type(b"x\r")
        self.read_until(PROMPT_AGAIN, occurrences)

    def read_until(self, marker, occurrences):
        while self.output.count(marker) < occurrences:
            ready, _, _ = select.select([self.master], [], [], 30)
            if not ready:
                raise RuntimeError("no output for 30 s")
            self.output += os.read(self.master, 1 << 16)

    def type(self, keys):
        os.write(self.master, keys)

    def cpu_seconds(self):
        with open(f"/proc/{self.child.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def end(self):
        self.type(b"kwint\r")
        self.read_until(b"Press any key", 1)
        self.type(b"q")
        _, status, usage = os.wait4(self.child.pid, 0)
        os.close(self.master)
        return status, usage.ru_utime + usage.ru_stime


BURSTS = 12


def shown_bursts(program):
    """The first failed logins' bursts on a pseudo-terminal: each burst's
    bytes and time, and the processor time of the whole run."""
    run = on_terminal(program)
    run.read_until(b"Login: ", 1)
    timed = []
    for i, count in enumerate(counts_for_failed_logins(BURSTS), start=1):
        start = time.perf_counter()
        run.refuse(i)
        timed.append((count, time.perf_counter() - start))
    _, cpu = run.end()
    return timed, cpu


def terminal_figures(program):
    timed, cpu = shown_bursts(program)
    print(f"{BURSTS} bursts on a pseudo-terminal (allowed: n/{RATE} s within 15% plus 50 ms):")
    within, wall, lateness = 0, 0.0, []
    for count, took in timed:
        wall += took
        due = count / RATE
        ok = abs(took - due) <= 0.15 * due + 0.05
        within += bounded(ok, f"a burst of {count} bytes")
        if due >= 0.1:
            lateness.append((took - due) / due)
        print(f"  {count:6d} bytes: {took * 1e3:7.1f} ms, due {due * 1e3:7.1f} ms"
              f" ({'within' if ok else 'OUTSIDE'})")
    median_late = statistics.median(lateness)
    print(f"  {within} of {BURSTS} within bounds; the median burst of 0.1 s or more took"
          f" {100 * median_late:+.1f}% of its due time (a quarter at most)")
    bounded(cpu / wall < CPU_BOUND, "processor time during bursts")
    print(f"  processor time {cpu * 1e3:.1f} ms over {wall * 1e3:.0f} ms of bursts:"
          f" {100 * cpu / wall:.2f}% (under {100 * CPU_BOUND:g}%)")
    # A lone burst out of bounds is the machine's doing; most of them, or a
    # median a quarter off, is the pace's.
    return within * 2 > BURSTS and abs(median_late) <= 0.25


def cpu_side_by_side(program, other, rounds):
    """The processor time of the same bursts, the two programs' runs
    alternating, so that a machine whose load changes meanwhile weighs on
    both alike."""
    ours, theirs = [], []
    for _ in range(rounds):
        for program_now, shares in ((program, ours), (other, theirs)):
            timed, cpu = shown_bursts(program_now)
            shares.append(cpu / sum(took for _, took in timed))
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"processor time while bursts are shown, {rounds} runs each, alternating:"
          f" {100 * a:.2f}% against {100 * b:.2f}% for {os.path.basename(other)},"
          f" ratio {a / b:.2f}")


def prompt_figure(program):
    run = on_terminal(program)
    run.read_until(b"Login: ", 1)
    before = run.cpu_seconds()
    time.sleep(3)
    waited = run.cpu_seconds() - before
    run.end()
    print(f"waiting 3 s at the prompt: {waited * 1e3:.0f} ms of processor time")


def slow_line_figures(program):
    """Bursts on a line of about 960 bytes a second, as at 9600 baud: the
    pseudo-terminal's output is held with Ctrl-S, and let go with Ctrl-Q only
    for a moment, until more has come, whenever less than that has come."""
    hold, let_go, line_rate = b"\x13", b"\x11", 960
    counts = counts_for_failed_logins(3)
    run = on_terminal(program)
    run.read_until(b"Login: ", 1)
    print(f"bursts on a line of {line_rate} bytes a second (allowed: 1.1 times n/{RATE} s plus 1 s):")
    for i, count in enumerate(counts, start=1):
        run.type(hold)
        begin = len(run.output)
        start = time.perf_counter()
        run.type(b"x\r")
        while not (run.output.count(b"Login incorrect.") == i and run.output.endswith(b"Login: ")):
            elapsed = time.perf_counter() - start
            if elapsed > 120:
                raise RuntimeError("a burst on the slow line has not ended")
            if len(run.output) - begin < line_rate * elapsed:
                before = len(run.output)
                run.type(let_go)
                until = time.perf_counter() + 0.02
                while len(run.output) == before and time.perf_counter() < until:
                    if select.select([run.master], [], [], 0.02)[0]:
                        run.output += os.read(run.master, 1 << 16)
                run.type(hold)
            elif select.select([run.master], [], [], 0.01)[0]:
                run.output += os.read(run.master, 1 << 16)
        took = time.perf_counter() - start
        run.type(let_go)
        due = count / RATE
        bounded(took <= 1.1 * due + 1, f"a burst of {count} bytes on the slow line")
        print(f"  {count:6d} bytes: {took * 1e3:7.1f} ms, due {due * 1e3:7.1f} ms;"
              f" the line carried {len(run.output) - begin} bytes")
    run.end()


def long_line_figure(program):
    # The peak is read from /proc while the program waits for its next line:
    # the rusage of a child forked from this script would count the
    # script's own memory from before the exec.
    child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    chunk = b"a" * (1 << 20)
    for _ in range(256):
        child.stdin.write(chunk)
    child.stdin.write(b"\n")
    child.stdin.flush()
    tail = b""
    while b"Login incorrect." not in tail:
        tail = tail[-32:] + os.read(child.stdout.fileno(), 1 << 16)
    with open(f"/proc/{child.pid}/status") as f:
        peak = next(line for line in f if line.startswith("VmHWM:")).split()[1]
    child.stdin.close()
    child.stdout.read()
    child.wait()
    bounded(int(peak) <= 8 * 1024, "peak memory for a long line")
    print(f"one 256 MiB line: peak memory {int(peak) / 1024:.1f} MiB (at most 8 MiB)")


def main():
    args = sys.argv[1:]
    other = None
    if "--vs" in args:
        at = args.index("--vs")
        other = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    program = os.path.abspath(args[0] if args else "build/trevallion")
    with tempfile.TemporaryDirectory() as folder:
        if not pipe_figures(program, folder):
            print("FAILED: the bytes differ from the plain writer's")
            return 1
        paced = terminal_figures(program)
        # What the machine itself costs for a wake-up and a write each slice.
        cpu_side_by_side(program, build_plain(folder, "plain_pacer"), 3)
    prompt_figure(program)
    slow_line_figures(program)
    long_line_figure(program)
    if other:
        cpu_side_by_side(program, other, 9)
    for figure in misses:
        print(f"MISSED: {figure}")
    if not paced:
        print("FAILED: the bursts on a pseudo-terminal miss their due time as a whole")
        return 1
    return 2 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
