#!/usr/bin/env python3
"""The login screen on a console and on a serial line of its own, under
systemd.

Boots a minimal Debian with systemd (the disk and initramfs that
build_systemd_image.sh makes) in QEMU, with trevallion@tty2.service
enabled, and asks systemd first what it made of each unit: restarted
whatever ended it, 100 ms on, with no start limit, except after the
statuses of a fault, and every LC_ variable left out. Then it reads tty2
from /dev/vcsa2 and /dev/vcsu2 while typing on the machine's keyboard: a
burst drawn with the pictures although the system's locale sets
LC_CTYPE=C, the first screen, the process's user, capabilities and core
limit, a failed login, the exit keyword and a key, then the fresh first
screen of the restart; the same after Ctrl-\ and Ctrl-C; quick ends with
Ctrl-D, which must not hit a start limit; and kill -KILL, after which the
console is the unit's again, not a getty's. Then kwint and a key, five
times with systemd's job queue empty and five with a minute-long oneshot
start and a job behind it: the first screen back as soon as without them.

Then the unit on terminals that cannot be opened, a port with no UART
behind it and a device that is not there, and both units with a program
that cannot be run: the package's build, which loads libstdc++.so.6, on
this system without it (the loader's status 127), and through env a
program that is not executable (126). Each is started once, never again,
and left failed, as systemd sees it.

Then trevallion-serial@ttyS2.service on the third serial port, the kernel's
console at 9600 baud, where systemd has started serial-getty@ttyS2.service:
tmux is the serial terminal, joined to the port's socket by
systemd_line_relay.py. The getty must give way; the line keeps its speed;
tmux shows the first screen, a refusal whose bytes are all ASCII although
the manager's environment sets LC_ALL=C.UTF-8, and the first screen again
after kwint and a key; the guide's drop-ins for another speed and UTF-8;
30 s of random bytes down the line, after which the unit is active and
systemd answered throughout; and kill -KILL.

Usage: tests/console/systemd_test.py IMAGE_DIR
Prints one line per check and "N passed, N failed" at the end.
"""

import os
import random
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vt_test import (FIRST_SCREEN, PICTURES, REFUSED_SCREEN, checks, first_screen_up,  # noqa: E402
                     machine, mid_burst, noise_cells, pause_up, refused_screen_up)

UNIT = "trevallion@tty2.service"
SERIAL_UNIT = "trevallion-serial@ttyS2.service"
GETTY = "serial-getty@ttyS2.service"
SPEED = "9600"
DROP_IN_SPEED = "115200"
RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "systemd_line_relay.py")

# Terminals the unit cannot open: (instance, what is there).
UNOPENABLE = [
    ("trevallion@ttyS3.service", "a port with no UART behind it"),
    ("trevallion@ttyUSB0.service", "a device that is not there"),
    ("trevallion-serial@ttyS3.service", "the serial unit, a port with no UART behind it"),
]

# The controls a burst may still send: BEL, backspace, tab, line feed and
# carriage return.
KEPT_CONTROLS = set(b"\a\b\t\n\r")
# How the program ends where a restart would only repeat the fault: its
# own status for a terminal it cannot read or write, a command that could
# not run it (126, 127), and a crash.
FAULTS = {"1", "126", "127", "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGSYS", "SIGTRAP"}
# Commands that cannot run the program, each with the status it ends with
# and what it says in the journal: the program as the Debian package links
# it, against the system's C++ runtime, on a system that lacks
# libstdc++.so.6 (the dynamic loader's 127); and, through env, a program
# that is not executable (126, as a shell gives it too).
CANNOT_RUN = [
    ("/usr/games/trevallion", "127", "libstdc++.so.6: cannot open shared object file",
     "the C++ runtime missing"),
    ("/usr/bin/env /usr/local/lib/trevallion-test/not-executable", "126", "Permission denied",
     "through env, a program that is not executable"),
]
CANNOT_RUN_UNITS = ["trevallion@tty5.service", "trevallion-serial@ttyS1.service"]
# kwint and a key while systemd's job queue is busy: how many times, how
# soon the first screen must be back (the median of them), and how much
# later than with no job queued. Under QEMU without KVM a restart takes
# from 0.5 to 1.5 s, and 2.5 s on two busy processors, so the bound is
# three times a second. A unit ordered after the queue's jobs comes back
# once they are done, one started only then (Type=idle) 5 s on, and one
# restarted 3 s on or later, after the bound (restart_rules checks the
# 100 ms as systemd has it).
BUSY_RUNS = 5
BACK_WITHIN = 3.0
LATER_WITH_JOBS = 0.5
# How a person, a hangup, a stop, the Secure Attention Key or the OOM
# killer end it: each restarted.
PERSONS_ENDS = {"0", "SIGINT", "SIGQUIT", "SIGHUP", "SIGTERM", "SIGKILL"}
# Noise down the serial line, as a line picking it up or a far end sending
# at line rate gives: how long, and how fast.
NOISE_SECONDS = 30
NOISE_BYTES_PER_SECOND = 960
LOGINS = ["root", "admin", "guest", "operator", "backup", "oracle", "pi", "ubuntu", "test", "user",
          "support", "service"]


def process(m):
    fields = {}
    for line in m.ask("process"):
        name, _, value = line.partition(" ")
        fields[name.rstrip(":")] = value.strip()
    return fields


def restarted(m, old_pid):
    """The pid of the process that replaced `old_pid`, or "none"."""
    deadline = time.monotonic() + 60
    pid = old_pid
    while pid in (old_pid, "none") and time.monotonic() < deadline:
        pid = process(m).get("pid", "none")
    return pid if pid != old_pid else "none"


def show(m, unit):
    """systemd's view of `unit`: ActiveState, Result, NRestarts..."""
    return dict(line.split("=", 1) for line in m.ask(f"show {unit}") if "=" in line)


def wait_for_unit(m, unit, holds, limit=60):
    deadline = time.monotonic() + limit
    while True:
        state = show(m, unit)
        if holds(state) or time.monotonic() > deadline:
            return state
        time.sleep(0.1)


def fresh_first_screen(m, t, old_pid, label):
    """The restart: a new process, showing the first screen from the top."""
    pid = restarted(m, old_pid)
    s = m.wait_for(first_screen_up)
    t.check(pid not in (old_pid, "none") and s is not None and s.shows(FIRST_SCREEN) is None,
            f"{label}: restarted with a fresh first screen", (pid, s and s.text()[:7]))
    return pid


def main():
    image_dir = sys.argv[1] if len(sys.argv) > 1 else "build/systemd-image"
    t = checks()
    started = time.monotonic()
    line_folder = tempfile.mkdtemp()
    line = os.path.join(line_folder, "ttyS2")
    m = machine(["-kernel", os.path.join(image_dir, "vmlinuz"),
                 "-initrd", os.path.join(image_dir, "systemd-initramfs.gz"),
                 "-drive", f"file={os.path.join(image_dir, 'root.img')},if=virtio,format=raw,snapshot=on",
                 "-chardev", f"socket,id=line,path={line},server=on,wait=off",
                 "-device", "isa-serial,chardev=line,index=2",
                 "-append", f"console=ttyS2,{SPEED}n8 systemd.firstboot=off quiet"],
                console=2, memory="1024", boot_limit=300)
    try:
        print(f"booted in {time.monotonic() - started:.1f} s")
        # The login manager starts a getty on a console switched to while
        # no one holds it: the program must have tty2 before it is shown.
        restarted(m, "none")
        m.ask("chvt 2")
        s = m.wait_for(first_screen_up)
        t.check(s is not None and s.shows(FIRST_SCREEN) is None, "tty2 shows the first screen",
                s and s.text()[:7])
        p = process(m)
        uid = int(p.get("Uid", "0").split()[0])
        t.check(uid >= 61184, "runs as a dynamic user", p.get("Uid"))
        for capabilities in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"):
            t.check(int(p.get(capabilities, "1"), 16) == 0, f"no capabilities: {capabilities}",
                    p.get(capabilities))
        t.check(p.get("NoNewPrivs") == "1", "no new privileges")
        # The unit's own filters and the program's: at least two.
        t.check(p.get("Seccomp") == "2" and int(p.get("Seccomp_filters", "0")) >= 2,
                "confined by seccomp filters, the program's among them",
                f"{p.get('Seccomp')} {p.get('Seccomp_filters')}")
        t.check(p.get("CoreLimit") == "0 0", "a core limit of 0", p.get("CoreLimit"))

        environment = m.ask("environment")
        t.check("LC_CTYPE=C" in environment, "the system's locale sets LC_CTYPE=C", environment)
        for unit in (UNIT, SERIAL_UNIT):
            restart_rules(m, t, unit)
        pictures_on_tty2(m, t, "tty2, with LC_CTYPE=C in the system's locale")
        m.type("root\r")
        s = m.wait_for(refused_screen_up)
        t.check(s is not None and s.shows(REFUSED_SCREEN) is None, "a failed login is refused")
        m.type("kwint\r")
        t.check(m.wait_for(pause_up) is not None, "kwint brings the pause")
        m.sendkey("up")
        pid = fresh_first_screen(m, t, p.get("pid"), "after kwint and a key")

        # Ctrl-\ ends it by SIGQUIT, which leaves no core: the unit comes back.
        m.type("guest\r")
        m.wait_for(refused_screen_up)
        m.sendkey("ctrl-backslash")
        pid = fresh_first_screen(m, t, pid, "after Ctrl-\\")
        m.type("guest\r")
        m.wait_for(refused_screen_up)
        m.sendkey("ctrl-c")
        pid = fresh_first_screen(m, t, pid, "after Ctrl-C")

        # Ends in quick succession, as a few Ctrl-D at the prompt give: more
        # than systemd's default start limit allows (5 in 10 s), which
        # counts every start, clean or not. (Without StartLimitIntervalSec=0
        # the fifth is refused here.)
        # Each Ctrl-D goes to the program that replaced the last, once its
        # prompt shows: what is typed before that is not for the login line.
        quick = time.monotonic()
        for number in range(8):
            m.sendkey("ctrl-d")
            pid = restarted(m, pid)
            t.check(pid != "none" and m.wait_for(first_screen_up) is not None,
                    f"restarted after Ctrl-D {number + 1}")
        m.sendkey("ctrl-d")
        pid = fresh_first_screen(m, t, pid, "after Ctrl-D 9")
        print(f"9 ends in {time.monotonic() - quick:.1f} s")
        state = m.value(f"unit {UNIT}").split()
        t.check(state[:1] == ["active"] and int(state[1]) >= 12, "still active, restarted each time", state)

        # The Secure Attention Key's kill: the login screen comes back before
        # anything else takes the console.
        m.type("guest\r")
        m.wait_for(refused_screen_up)
        killed(m, t, UNIT)
        pid = fresh_first_screen(m, t, pid, "after kill -KILL")
        getty = show(m, "getty@tty2.service")
        t.check(getty.get("ActiveState") == "inactive", "no getty on tty2 after the kill", getty)

        back_while_busy(m, t, pid)
        for instance, what in UNOPENABLE:
            unopenable(m, t, instance, what)
        for instance in CANNOT_RUN_UNITS:
            for command, status, said, what in CANNOT_RUN:
                cannot_run(m, t, instance, command, status, said, what)
        serial_line(m, t, line)
        if t.failed:
            print("\n".join(["the machine's journal:", *m.ask("boot-journal")]))
    finally:
        m.close()
        shutil.rmtree(line_folder, ignore_errors=True)
    return t.summary(started)


def restart_rules(m, t, unit):
    """What systemd made of the unit's restarts and environment, as
    `systemctl show` reports it. With restarts 100 ms apart, whatever ends
    the program starts it at most ten times a second, a Ctrl-D held down as
    much as a fault, so no start limit could refuse the one and not the
    other. Here, under QEMU without KVM, a restart takes from 0.3 s to about
    a second: the nine quick Ctrl-D below meet a start limit of systemd's
    default (5 in 10 s), but neither ten starts a second nor a limit that
    only that rate would reach can be met, so the delay and the limit are
    checked as systemd has them."""
    rules = dict(line.split("=", 1) for line in m.ask(f"rules {unit}") if "=" in line)
    t.check(rules.get("Restart") == "always" and rules.get("RestartUSec") == "100ms",
            f"{unit}: restarted whatever ended it, 100 ms on", rules)
    t.check(rules.get("StartLimitIntervalUSec") == "0", f"{unit}: no start limit", rules)
    # Signals as systemd names them: SEGV for SIGSEGV.
    prevented = {"SIG" + n if n.isalpha() else n for n in rules.get("RestartPreventExitStatus", "").split()}
    setup = set(m.value("setup-statuses").split())
    t.check(len(setup) > 40 and (setup | FAULTS) <= prevented and not prevented & PERSONS_ENDS,
            f"{unit}: not restarted after a fault: status 1, a crash, or systemd could not start it",
            (sorted(setup - prevented), sorted(FAULTS - prevented), sorted(prevented & PERSONS_ENDS)))
    unset = set(rules.get("UnsetEnvironment", "").split())
    names = set(m.value("locale-names").split())
    t.check(len(names) > 10 and names <= unset, f"{unit}: every LC_ variable of the system left out",
            sorted(names - unset))


def pictures_on_tty2(m, t, label):
    """A burst on tty2 drawn with the pictures, which need UTF-8: failed
    logins until one is long enough to be looked at mid-burst."""
    shown = set()
    for name in LOGINS[:6]:
        m.type(name + "\r")
        for look in mid_burst(m):
            shown |= {chr(look.code_points[i]) for i in noise_cells(look)}
        m.wait_for(refused_screen_up)
        if any(c in PICTURES for c in shown):
            break
    t.check(sum(c in PICTURES for c in shown) > 20, f"{label}: the burst draws the pictures",
            "".join(sorted(shown))[:60])


def killed(m, t, unit):
    """kill -KILL, as the Secure Attention Key and the OOM killer do: the
    unit restarted, its MainPID new; the old process gone."""
    before = show(m, unit)
    m.ask(f"kill {unit}")
    after = wait_for_unit(m, unit, lambda s: s.get("MainPID") not in (before.get("MainPID"), "0")
                          and s.get("ActiveState") == "active")
    t.check(after.get("MainPID") not in (before.get("MainPID"), "0") and after.get("ActiveState") == "active"
            and int(after.get("NRestarts", "0")) > int(before.get("NRestarts", "0")),
            f"{unit}: restarted after kill -KILL", (before, after))
    return after


def unopenable(m, t, unit, what):
    """A terminal that cannot be opened: systemd's status 208 (STDIN), once,
    and the unit left failed rather than started again and again."""
    m.ask(f"start {unit}")
    state = wait_for_unit(m, unit, lambda s: s.get("ActiveState") == "failed")
    t.check(state.get("ActiveState") == "failed", f"{what}: the unit fails", state)
    # A restart comes within milliseconds (RestartSec=0): two seconds on,
    # any would have been counted.
    time.sleep(2)
    state = show(m, unit)
    t.check(state.get("ActiveState") == "failed" and state.get("NRestarts") == "0",
            f"{what}: started once, and left failed", state)
    t.check(state.get("ExecMainStatus") == "208" and state.get("Result") == "exit-code",
            f"{what}: because its terminal could not be opened", state)
    deadline, said = time.monotonic() + 30, ""
    while "status=208/STDIN" not in said and time.monotonic() < deadline:
        said = "\n".join(m.ask(f"journal {unit}"))
    t.check("status=208/STDIN" in said, f"{what}: the journal says why", said[-300:])


def back_while_busy(m, t, pid):
    """kwint and a key at the pause while systemd has other jobs: a oneshot
    service that takes minutes, started as `systemctl start` starts it
    (waiting for it), and another queued behind it. The unit's restart is a
    job of its own, ordered after neither: the first screen comes back as
    soon as with no other job, within a second (BACK_WITHIN under QEMU,
    where a restart takes longer).
    Timed from the key to the first look at the screen that shows it."""
    idle, pid = kwint_and_back(m, pid)
    m.ask("busy busy-queue 600")
    busy, pid = kwint_and_back(m, pid, still_queued=True)
    queued = m.value("jobs")
    m.ask("stop busy-queue.service")
    print("the first screen back after " + ", ".join(f"{x:.2f}" for x in idle) + " s, with jobs queued after "
          + ", ".join(f"{x:.2f}" for x in busy) + " s")
    t.check(len(idle) == len(busy) == BUSY_RUNS and "busy-queue.service/start/running" in queued
            and "busy-queue-after.service/start/waiting" in queued,
            "a fresh first screen after each kwint and key, with jobs queued or not", (idle, busy, queued))
    median_idle, median_busy = median(idle), median(busy)
    t.check(median_busy < BACK_WITHIN and median_busy < median_idle + LATER_WITH_JOBS,
            f"with jobs queued: the first screen back within {BACK_WITHIN:.0f} s, as soon as without them",
            f"median {median_busy:.2f} s, {median_idle:.2f} s without them")


def median(values):
    return sorted(values)[len(values) // 2] if values else float("inf")


def kwint_and_back(m, pid, still_queued=False):
    """BUSY_RUNS times kwint and a key: the seconds from the key to the first
    screen, and the last pid. Ends early on a screen that does not come, or
    a job queue that has emptied."""
    seconds = []
    for _ in range(BUSY_RUNS):
        m.type("kwint\r")
        if m.wait_for(pause_up, limit=10) is None:
            break
        m.sendkey("up")
        pressed = time.monotonic()
        if m.wait_for(first_screen_up, limit=10) is None:
            break
        seconds.append(time.monotonic() - pressed)
        pid = restarted(m, pid)
        if still_queued and "busy-queue-after.service/start/waiting" not in m.value("jobs"):
            break
    return seconds, pid


def cannot_run(m, t, unit, command, status, said, what):
    """The unit started with an ExecStart that cannot run the program: it
    ends with `status` and is left failed, not restarted 100 ms on."""
    m.ask(f"exec-start {unit} {command}")
    state = wait_for_unit(m, unit, lambda s: s.get("ActiveState") == "failed" or s.get("NRestarts") != "0")
    # A restart would come 100 ms on, and under QEMU without KVM starts
    # within a second: three seconds on, any would have been counted.
    time.sleep(3)
    state = show(m, unit)
    t.check(state.get("ActiveState") == "failed" and state.get("NRestarts") == "0"
            and state.get("Result") == "exit-code" and state.get("ExecMainStatus") == status,
            f"{unit}, {what}: status {status}, started once, and left failed", state)
    deadline, journal = time.monotonic() + 30, ""
    while said not in journal and time.monotonic() < deadline:
        journal = "\n".join(m.ask(f"journal {unit}"))
    t.check(said in journal, f"{unit}, {what}: the journal says why", journal[-300:])


class serial_terminal:
    """tmux as the terminal on a serial line: what it shows, and every byte
    the line carried."""

    def __init__(self, socket_path, folder):
        self.log = os.path.join(folder, "line.log")
        open(self.log, "wb").close()
        self.tmux = ["tmux", "-L", f"trevallion-serial-{os.getpid()}", "-f", "/dev/null"]
        subprocess.run([*self.tmux, "new-session", "-d", "-x", "80", "-y", "24",
                        shlex.join([sys.executable, RELAY, socket_path, self.log])], check=True)

    def received(self):
        with open(self.log, "rb") as log:
            return log.read()

    def look(self):
        """The pane's rows, and where its cursor stands."""
        rows = subprocess.run([*self.tmux, "capture-pane", "-p"], capture_output=True, text=True,
                              check=True).stdout.split("\n")[:24]
        cursor = subprocess.run([*self.tmux, "display", "-p", "#{cursor_x} #{cursor_y}"],
                                capture_output=True, text=True, check=True).stdout.split()
        rows = [r.rstrip() for r in rows] + [""] * (24 - len(rows))
        return rows, tuple(int(c) for c in cursor)

    def wait_for(self, holds, limit=60):
        deadline = time.monotonic() + limit
        while True:
            rows, cursor = self.look()
            if holds(rows, cursor):
                return rows
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def type(self, *keys):
        subprocess.run([*self.tmux, "send-keys", *keys], check=True)

    def close(self):
        subprocess.run([*self.tmux, "kill-server"], capture_output=True)


def serial_first_screen(rows, cursor):
    return rows[:6] == FIRST_SCREEN and not any(rows[6:]) and cursor == (7, 5)


def serial_refused_screen(rows, cursor):
    return rows[:5] == REFUSED_SCREEN and not any(rows[5:]) and cursor == (7, 4)


def refusals(term, enough=4000):
    """Failed logins until the bursts, short and long as the noise has them,
    add up to `enough` bytes: whether each was refused, the bytes at or
    above 0x80 that the line carried, and the bursts."""
    bursts, high, refused = b"", set(), True
    for name in LOGINS:
        term.type(name)
        term.wait_for(lambda rows, cursor: rows[cursor[1]] == "Login: " + name)
        before = len(term.received())
        term.type("Enter")
        refused = refused and term.wait_for(serial_refused_screen) is not None
        sent = term.received()[before:]
        high |= {b for b in sent if b >= 0x80}
        # The burst is what comes between the echo of the line's end and the
        # clear of the refused screen, without the commands that empty the
        # screen before each.
        echoed = sent.partition(b"\r\n")[2]
        burst = echoed[:echoed.rfind(b"\x1b[H")]
        bursts += re.sub(rb"^(\x1b\[[0-9;]*[A-Za-z])*|(\x1b\[[0-9;]*[A-Za-z])*$", b"", burst)
        if len(bursts) >= enough:
            break
    print(f"{LOGINS.index(name) + 1} failed logins, {len(bursts)} bytes of bursts")
    return refused, high, bursts


def serial_line(m, t, line):
    term = serial_terminal(line, os.path.dirname(line))
    try:
        # systemd's getty on the kernel's console, there before the unit.
        getty = wait_for_unit(m, GETTY, lambda s: s.get("ActiveState") == "active")
        t.check(getty.get("ActiveState") == "active", "serial: systemd runs its getty on ttyS2", getty)
        term.type("Enter")
        t.check(term.wait_for(lambda rows, cursor: any(r.endswith("login:") for r in rows)) is not None,
                "serial: the getty prompts for a login")

        # A manager's environment that names a UTF-8 locale over everything
        # (LC_ALL): the serial unit must keep to its C locale all the same.
        m.ask("set-environment LC_ALL=C.UTF-8")
        m.ask(f"start {SERIAL_UNIT}")
        rows = term.wait_for(serial_first_screen)
        t.check(rows is not None, "serial: the terminal shows the first screen", rows or term.look())
        unit = wait_for_unit(m, SERIAL_UNIT, lambda s: s.get("ActiveState") == "active")
        getty = show(m, GETTY)
        t.check(unit.get("ActiveState") == "active" and getty.get("ActiveState") == "inactive",
                "serial: the getty gave way to the unit", (unit, getty))
        t.check(m.value("speed ttyS2") == SPEED, f"serial: the line still runs at {SPEED} baud",
                m.value("speed ttyS2"))

        refused, high, bursts = refusals(term)
        t.check(refused, "serial: failed logins are refused", term.look())
        t.check(not high, "serial: no byte at or above 0x80", [hex(b) for b in sorted(high)[:8]])
        strange = sorted({b for b in bursts if not (0x20 <= b < 0x7F or b in KEPT_CONTROLS)})
        t.check(len(bursts) > 4000 and not strange,
                "serial: the bursts are printable ASCII and the controls they keep",
                (len(bursts), [hex(b) for b in strange[:8]]))

        old_pid = unit.get("MainPID")
        term.type("kwint", "Enter")
        t.check(term.wait_for(lambda rows, cursor: rows[cursor[1]] == "Press any key to continue . . .")
                is not None, "serial: kwint brings the pause")
        term.type("x")
        rows = term.wait_for(serial_first_screen)
        unit = wait_for_unit(m, SERIAL_UNIT, lambda s: s.get("MainPID") not in (old_pid, "0"))
        t.check(rows is not None and unit.get("MainPID") not in (old_pid, "0")
                and unit.get("ActiveState") == "active",
                "serial: after kwint and a key, a fresh first screen", (rows, unit))

        # The deployment guide's drop-ins: another speed, and UTF-8. The refused
        # screen stands until the unit is started again with them.
        # Without LC_ALL, the system's LC_CTYPE=C would take the drop-in's
        # UTF-8 away.
        refusals(term, enough=0)
        m.ask("unset-environment LC_ALL")
        old_pid = unit.get("MainPID")
        m.ask(f"drop-ins {SERIAL_UNIT} {DROP_IN_SPEED}")
        rows = term.wait_for(serial_first_screen)
        unit = wait_for_unit(m, SERIAL_UNIT, lambda s: s.get("MainPID") not in (old_pid, "0"))
        speed = m.value("speed ttyS2")
        t.check(rows is not None and unit.get("ActiveState") == "active" and speed == DROP_IN_SPEED,
                f"serial, with the drop-ins: the first screen at {DROP_IN_SPEED} baud", (rows, unit, speed))
        refused, high, bursts = refusals(term)
        shown = set(bursts.decode("utf-8", errors="replace"))
        strange = sorted(c for c in shown if not (c in PICTURES or " " <= c <= "~" or ord(c) in KEPT_CONTROLS))
        t.check(refused and high and not strange, "serial, with the drop-ins: the pictures in UTF-8",
                "".join(strange))
    finally:
        term.close()
    noise_storm(m, t, line)
    term = serial_terminal(line, os.path.dirname(line))
    try:
        # The terminal joins the line only now: what the kill brings is the
        # first screen from its start.
        killed(m, t, SERIAL_UNIT)
        t.check(term.wait_for(serial_first_screen) is not None, "serial: after kill -KILL, a fresh first screen",
                term.look())
    finally:
        term.close()


def noise_storm(m, t, path):
    """Random bytes down the line at 960 a second for 30 s, among them the
    0x03, 0x1C and 0x04 that end the program: systemd keeps answering, and
    the unit starts at most about ten times a second and is active after.
    (Under QEMU without KVM a start takes about a second, so that bound is
    not within reach here; the restarts spaced 100 ms apart are checked as
    systemd has them, by restart_rules.)"""
    before = show(m, SERIAL_UNIT)
    line = socket.socket(socket.AF_UNIX)
    line.connect(path)
    done = threading.Event()

    def send_noise():
        noise, started, sent = random.Random(2026), time.monotonic(), 0
        line.settimeout(0.05)
        while not done.is_set():
            due = int((time.monotonic() - started) * NOISE_BYTES_PER_SECOND) - sent
            if due > 0:
                line.sendall(noise.randbytes(due))
                sent += due
            try:
                while line.recv(1 << 16):  # what the program writes, thrown away
                    pass
            except (socket.timeout, BlockingIOError):
                pass

    sender = threading.Thread(target=send_noise, daemon=True)
    started = time.monotonic()
    sender.start()
    slowest = 0.0
    while time.monotonic() - started < NOISE_SECONDS:
        asked = time.monotonic()
        show(m, SERIAL_UNIT)
        slowest = max(slowest, time.monotonic() - asked)
        time.sleep(1)
    done.set()
    sender.join()
    seconds = time.monotonic() - started
    line.sendall(b"\x11")  # XON, should the noise have ended on XOFF
    line.close()
    after = wait_for_unit(m, SERIAL_UNIT, lambda s: s.get("ActiveState") == "active")
    starts = int(after.get("NRestarts", "0")) - int(before.get("NRestarts", "0"))
    print(f"noise for {seconds:.0f} s: {starts} restarts, systemd answered within {slowest:.1f} s")
    t.check(after.get("ActiveState") == "active" and 0 < starts <= 10 * seconds,
            "serial, noise on the line: restarted at most ten times a second, and active", (starts, after))
    t.check(slowest < 10, "serial, noise on the line: systemd answers throughout", f"{slowest:.1f} s")


if __name__ == "__main__":
    sys.exit(main())
