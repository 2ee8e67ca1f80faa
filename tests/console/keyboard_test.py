#!/usr/bin/env python3
"""What the keyboard of a console with the login screen still does to the
machine, and what the guide's settings take away (doc/deploying.md, "The
console's keyboard").

Boots the systemd test machine (build_systemd_image.sh), trevallion@tty2
shown, in a QEMU that lets it reboot, and types on its keyboard through the
monitor's sendkey, as a person at the machine would. As Debian has it:
Ctrl-Alt-F1 and F3 to F6 show a real login prompt (getty@tty1, and logind's
on a console switched to and the one it keeps); Alt+SysRq+B and
Ctrl-Alt-Del each reboot the machine. With ctrl-alt-del.target masked
alone, one Ctrl-Alt-Del is refused, but eight within two seconds still
reboot it. Then the guide's settings, and a reboot: Ctrl-Alt-F1 still
shows tty1 but no login prompt there, and Ctrl-Alt-F2 brings the login
screen back; Ctrl-Alt-F3 to F6 leave the login screen shown; eight
Ctrl-Alt-Del are each refused and Alt+SysRq+B does nothing, and the
machine runs on, its boot the same.

Usage: tests/console/keyboard_test.py IMAGE_DIR
Prints one line per check and "N passed, N failed" at the end.
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from systemd_test import restarted  # noqa: E402
from vt_test import checks, first_screen_up, machine, pause_up, refused_screen_up  # noqa: E402

UNIT_CONSOLE = 2
# The consoles where a login prompt appears as Debian has it: getty@tty1,
# enabled by Debian; one logind starts on a console switched to
# (NAutoVTs); the one logind keeps for a getty whatever NAutoVTs says
# (ReserveVT). With the guide's settings, whether the screen still switches
# there: to tty1, which the kernel always has, but not to a console that
# nothing has opened.
OTHER_CONSOLES = [(1, "getty@tty1", True), (3, "a console switched to", False),
                  (4, "a console switched to", False), (5, "a console switched to", False),
                  (6, "the console logind keeps", False)]
MASKED = "ctrl-alt-del.target is masked"
# systemd reboots at once when Ctrl-Alt-Del comes more than 7 times
# within 2 s, whatever the target (CtrlAltDelBurstAction).
BURST = 8
# How long a console switched to is watched for a login prompt that must
# not come; without the settings one comes within about a second.
NO_PROMPT_WATCH = 5
REBOOT_LIMIT = 120


def main():
    image_dir = sys.argv[1] if len(sys.argv) > 1 else "build/systemd-image"
    t = checks()
    started = time.monotonic()
    m = machine(["-kernel", os.path.join(image_dir, "vmlinuz"),
                 "-initrd", os.path.join(image_dir, "systemd-initramfs.gz"),
                 "-drive", f"file={os.path.join(image_dir, 'root.img')},if=virtio,format=raw,snapshot=on",
                 "-append", "systemd.firstboot=off quiet"],
                console=UNIT_CONSOLE, memory="1024", boot_limit=300, reboots=True)
    try:
        print(f"booted in {time.monotonic() - started:.1f} s")
        unit_shown(m, t, "at boot")
        t.check(m.value("sysrq") == "438", "Debian's kernel.sysrq, 438, allows a reboot", m.value("sysrq"))
        for number, what, _ in OTHER_CONSOLES:
            other_console(m, t, number, what)
        t.check(rebooted_by(m, ["alt-sysrq-b"]), "Alt+SysRq+B reboots the machine")
        unit_shown(m, t, "after the reboot")
        t.check(rebooted_by(m, ["ctrl-alt-delete"]), "Ctrl-Alt-Del reboots the machine")
        unit_shown(m, t, "after the reboot")

        m.ask("keep-keyboard ctrl-alt-del")
        ctrl_alt_del_refused(m, t, 1, "with ctrl-alt-del.target masked")
        t.check(rebooted_by(m, ["ctrl-alt-delete"] * BURST),
                f"with ctrl-alt-del.target masked alone, {BURST} Ctrl-Alt-Del within 2 s reboot the machine")
        unit_shown(m, t, "after the reboot")

        m.ask("keep-keyboard")
        t.check(rebooted_by(m, [], "reboot"), "the guide's settings, and a reboot")
        unit_shown(m, t, "with the guide's settings")
        t.check(m.value("sysrq") == "0", "with the guide's settings: kernel.sysrq is 0", m.value("sysrq"))
        for number, what, switches in OTHER_CONSOLES:
            if switches:
                console_without_prompt(m, t, number, what)
            else:
                no_switch(m, t, number, what)
        ctrl_alt_del_refused(m, t, BURST, "with the guide's settings")
        sysrq_ignored(m, t)
        if t.failed:
            print("\n".join(["the machine's journal:", *m.ask("boot-journal")]))
    finally:
        m.close()
    return t.summary(started)


def look_at(m, number):
    m.console = number
    try:
        return m.look()
    finally:
        m.console = UNIT_CONSOLE


def login_prompt(s):
    return any(row.endswith(" login:") for row in s.text())


def switch_to(m, number):
    """Ctrl-Alt-F`number`, and whether the kernel shows that console."""
    m.sendkey(f"ctrl-alt-f{number}")
    deadline = time.monotonic() + 10
    while m.value("active-vt") != f"tty{number}" and time.monotonic() < deadline:
        time.sleep(0.05)
    return m.value("active-vt") == f"tty{number}"


def unit_shown(m, t, label):
    """The unit's console shown, with its first screen on it."""
    restarted(m, "none")
    m.ask(f"chvt {UNIT_CONSOLE}")
    s = m.wait_for(first_screen_up, limit=30)
    t.check(s is not None, f"{label}: tty{UNIT_CONSOLE} shows the login screen", s and s.text()[:7])


def other_console(m, t, number, what):
    """As Debian has it, Ctrl-Alt-F`number` from the login screen shows a
    login prompt; Ctrl-Alt-F2 brings the login screen back."""
    label = f"as Debian has it, Ctrl-Alt-F{number}"
    t.check(switch_to(m, number), f"{label}: the screen switches to tty{number}", m.value("active-vt"))
    deadline = time.monotonic() + 30
    s = look_at(m, number)
    while not login_prompt(s) and time.monotonic() < deadline:
        time.sleep(0.1)
        s = look_at(m, number)
    t.check(login_prompt(s), f"{label}: a login prompt, {what}", s.text()[:4])
    back_to_unit(m, t, label)


def console_without_prompt(m, t, number, what):
    """With the guide's settings, Ctrl-Alt-F`number` still switches the
    screen, to a console where no login prompt comes."""
    label = f"with the guide's settings, Ctrl-Alt-F{number}"
    t.check(switch_to(m, number), f"{label}: the screen switches to tty{number}", m.value("active-vt"))
    deadline = time.monotonic() + NO_PROMPT_WATCH
    s = look_at(m, number)
    while not login_prompt(s) and time.monotonic() < deadline:
        time.sleep(0.1)
        s = look_at(m, number)
    t.check(not login_prompt(s), f"{label}: no login prompt, where Debian has {what}", s.text()[:4])
    back_to_unit(m, t, label)


def no_switch(m, t, number, what):
    """With the guide's settings, Ctrl-Alt-F`number` leaves the login screen
    shown: a login typed after it is refused there, so the kernel has been
    through the switch key, and the screen is still tty2's."""
    label = f"with the guide's settings, Ctrl-Alt-F{number}"
    m.sendkey(f"ctrl-alt-f{number}")
    m.type("guest\r")
    s = m.wait_for(refused_screen_up, limit=10)
    active = m.value("active-vt")
    t.check(s is not None and active == f"tty{UNIT_CONSOLE}",
            f"{label}: the login screen stays, where Debian has {what}", (active, s and s.text()[:5]))
    m.type("kwint\r")
    m.wait_for(pause_up, limit=10)
    m.sendkey("up")
    m.wait_for(first_screen_up, limit=10)


def back_to_unit(m, t, label):
    t.check(switch_to(m, UNIT_CONSOLE) and m.wait_for(first_screen_up, limit=10) is not None,
            f"{label}: Ctrl-Alt-F{UNIT_CONSOLE} shows the login screen again", m.look().text()[:7])


def rebooted_by(m, keys, command=None):
    """Whether the machine booted again after `keys` (or `command`): its
    control line says "ready" once more, and the boot is another."""
    before = m.value("boot-id")
    if command:
        m.control.sendall(command.encode() + b"\n")
    for key in keys:
        m.sendkey(key)
    try:
        m.read_until(m.control, b"ready\n", REBOOT_LIMIT)
    except (socket.timeout, RuntimeError):
        return False
    return m.value("boot-id") not in (before, "")


def ctrl_alt_del_refused(m, t, presses, label):
    """`presses` Ctrl-Alt-Del within two seconds, each refused by systemd,
    as its journal says, and the machine still on the same boot."""
    boot = m.value("boot-id")
    refused = int(m.value(f"journal-count {MASKED}") or 0)
    pressed = time.monotonic()
    for _ in range(presses):
        m.sendkey("ctrl-alt-delete")
    within = time.monotonic() - pressed
    deadline, count = time.monotonic() + 30, refused
    while count < refused + presses and time.monotonic() < deadline:
        count = int(m.value(f"journal-count {MASKED}") or 0)
        time.sleep(0.2)
    t.check(count == refused + presses and m.value("boot-id") == boot,
            f"{label}: {presses} Ctrl-Alt-Del in {within:.1f} s, each refused, the machine still up",
            (count - refused, m.value("boot-id"), boot))
    if presses == BURST:
        t.check(within < 2, f"{label}: the {BURST} presses came within 2 s", f"{within:.1f} s")


def sysrq_ignored(m, t):
    """Alt+SysRq+B with kernel.sysrq 0: the kernel leaves the keys to the
    console, whose keymap makes Alt+SysRq the byte 0x1C, Ctrl-\\, which ends
    the login screen for a fresh one; a login typed then is refused, on the
    same boot."""
    boot = m.value("boot-id")
    pid = next((line.split()[1] for line in m.ask("process") if line.startswith("pid ")), "none")
    m.sendkey("alt-sysrq-b")
    try:
        new_pid = restarted(m, pid)
        s = m.wait_for(first_screen_up, limit=10)
    except (socket.timeout, RuntimeError):
        t.check(False, "with the guide's settings: Alt+SysRq+B leaves the machine running",
                "the control line went quiet: the machine rebooted")
        return
    t.check(new_pid not in (pid, "none") and s is not None and m.value("boot-id") == boot,
            "with the guide's settings: Alt+SysRq+B only starts the login screen again (Ctrl-\\)",
            (pid, new_pid, m.value("boot-id"), boot))
    m.type("guest\r")
    s = m.wait_for(refused_screen_up, limit=30)
    t.check(s is not None and m.value("boot-id") == boot,
            "with the guide's settings: after Alt+SysRq+B, a login is refused, the machine still up",
            (s and s.text()[:5], m.value("boot-id"), boot))


if __name__ == "__main__":
    sys.exit(main())
