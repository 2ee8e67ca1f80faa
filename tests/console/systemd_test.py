#!/usr/bin/env python3
"""The login screen on a spare virtual console of its own, under systemd.

Boots a minimal Debian with systemd (the disk and initramfs that
build_systemd_image.sh makes) in QEMU, with trevallion@tty2.service
enabled, and reads tty2 from /dev/vcsa2 and /dev/vcsu2 while typing on the
machine's keyboard: the first screen, the process's user, capabilities and
core limit, a failed login, the exit keyword and a key, then the fresh
first screen of the restart; the same after Ctrl-\; and quick ends with
Ctrl-D, which must not hit a start limit.

Usage: tests/console/systemd_test.py IMAGE_DIR
Prints one line per check and "N passed, N failed" at the end.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vt_test import (FIRST_SCREEN, REFUSED_SCREEN, checks, first_screen_up, machine,  # noqa: E402
                     pause_up, refused_screen_up)

UNIT = "trevallion@tty2.service"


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
    m = machine(["-kernel", os.path.join(image_dir, "vmlinuz"),
                 "-initrd", os.path.join(image_dir, "systemd-initramfs.gz"),
                 "-drive", f"file={os.path.join(image_dir, 'root.img')},if=virtio,format=raw,snapshot=on",
                 "-append", "console=ttyS1 systemd.firstboot=off quiet"],
                console=2, memory="1024", boot_limit=300)
    try:
        print(f"booted in {time.monotonic() - started:.1f} s")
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
        t.check(p.get("CoreLimit") == "0 0", "a core limit of 0", p.get("CoreLimit"))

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

        # Ends in quick succession, as a few Ctrl-D at the prompt give: more
        # than systemd's default start limit allows (5 in 10 s).
        # Each Ctrl-D goes to the program that replaced the last, once its
        # prompt shows: what is typed before that is not for the login line.
        quick = time.monotonic()
        for number in range(5):
            m.sendkey("ctrl-d")
            pid = restarted(m, pid)
            t.check(pid != "none" and m.wait_for(first_screen_up) is not None,
                    f"restarted after Ctrl-D {number + 1}")
        m.sendkey("ctrl-d")
        pid = fresh_first_screen(m, t, pid, "after Ctrl-D 6")
        print(f"6 ends in {time.monotonic() - quick:.1f} s")
        state = m.value(f"unit {UNIT}").split()
        t.check(state[:1] == ["active"] and int(state[1]) >= 7, "still active, restarted each time", state)
    finally:
        m.close()
    return t.summary(started)


if __name__ == "__main__":
    sys.exit(main())
