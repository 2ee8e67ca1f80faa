#!/usr/bin/env python3
"""The login screen on the Linux kernel's own virtual console, in QEMU.

Boots Debian's kernel with the initramfs that build_image.sh makes, starts
the program on /dev/tty1 in a session of its own, types on the machine's
emulated keyboard (the monitor's sendkey, so that keys pass through the
kernel's keyboard driver as a person's do), and reads the screen back from
the console itself: /dev/vcsa1 for glyphs, attributes and the cursor,
/dev/vcsu1 for the code points written.

Usage: tests/console/vt_test.py IMAGE_DIR
Prints one line per check and "N passed, N failed" at the end; exits 1 if a
check failed.
"""

import binascii
import os
import socket
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
PLAIN = 0x07  # light grey on black, the console's default attribute

FIRST_SCREEN = ["", " Red Hat Linux 7.2", " Kernel 2.4.3 compiled on Nov 23rd 2001", "", "", "Login:"]
REFUSED_SCREEN = ["", "", "Login incorrect.", "", "Login:"]
FAREWELL = ["Login: kwint", "", "Exiting...", "Trevallion", "", " Made by the Trevallion developers",
            " https://trevallion.example/", "Press any key to continue . . ."]

# Code page 437 as the old console drew it, for the bytes that show as a
# picture; the rest of the 256 act as themselves or are printable ASCII.
LOW = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
PICTURES = set(LOW) | {"⌂"} | {bytes([b]).decode("cp437") for b in range(0x80, 0x100)}


class screen:
    """One look at a virtual console."""

    def __init__(self, vcsa, vcsu, glyphs_512):
        self.rows, self.columns, self.x, self.y = vcsa[0], vcsa[1], vcsa[2], vcsa[3]
        cells = self.rows * self.columns
        self.chars = [vcsa[4 + 2 * i] for i in range(cells)]
        self.attributes = [vcsa[5 + 2 * i] for i in range(cells)]
        self.code_points = [int.from_bytes(vcsu[4 * i:4 * i + 4], "little") for i in range(cells)]
        if glyphs_512:  # the ninth bit of the glyph is the attribute's bit 3
            self.glyphs = [c | ((a & 0x08) << 5) for c, a in zip(self.chars, self.attributes)]
        else:
            self.glyphs = list(self.chars)

    def row(self, number):
        start = number * self.columns
        return "".join(chr(c) for c in self.code_points[start:start + self.columns]).rstrip(" \0")

    def text(self):
        return [self.row(r) for r in range(self.rows)]

    def shows(self, lines, top=0, rest_may_vary=False):
        bottom = top + len(lines) if rest_may_vary else self.rows
        for number in range(top, bottom):
            wanted = lines[number - top] if number - top < len(lines) else ""
            if self.row(number) != wanted:
                return f"row {number} reads {self.row(number)!r}, not {wanted!r}"
        return None


class machine:
    """The test machine, booted, with its control line and its monitor."""

    def __init__(self, boot, console=1, memory="256", boot_limit=180, reboots=False):
        """Boots QEMU with `boot`, its arguments for the kernel, initramfs
        and disks, and looks at virtual console `console`. The machine ends
        QEMU where it would reboot, unless `reboots`."""
        self.folder = tempfile.mkdtemp()
        self.console = console
        control, monitor = os.path.join(self.folder, "control"), os.path.join(self.folder, "monitor")
        self.qemu = subprocess.Popen(
            ["qemu-system-x86_64", "-m", memory, "-smp", "2", "-display", "none", "-vga", "std",
             *boot, *([] if reboots else ["-no-reboot"]),
             "-chardev", f"socket,id=control,path={control},server=on,wait=off",
             "-serial", "chardev:control", "-serial", "null",
             "-monitor", f"unix:{monitor},server=on,wait=off"],
            stdin=subprocess.DEVNULL)
        self.control = self.connect(control)
        self.monitor = self.connect(monitor)
        self.pending = b""
        self.read_until(self.control, b"ready\n", boot_limit)
        self.read_until(self.monitor, b"(qemu) ", 30)
        self.glyphs_512 = False
        self.font = {}

    def connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def read_until(self, sock, marker, limit):
        sock.settimeout(limit)
        data = b""
        while marker not in data:
            chunk = sock.recv(1 << 16)
            if not chunk:
                raise RuntimeError("the machine went away")
            data += chunk
        return data

    def ask(self, command, then=None):
        """Runs `command` in the machine and returns its answer's lines."""
        self.control.sendall(command.encode() + b"\n")
        if then:
            self.read_until(self.control, b"listening\n", 30)
            then()
        answer = self.read_until(self.control, b"end\n", 60).decode(errors="replace")
        return [line for line in answer.splitlines() if line and line != "end"]

    def value(self, command):
        lines = self.ask(command)
        return lines[-1].split(" ", 1)[1] if lines and " " in lines[-1] else ""

    def sendkey(self, qcode):
        self.monitor.sendall(f"sendkey {qcode} 20\n".encode())
        self.read_until(self.monitor, b"(qemu) ", 10)

    def type(self, text):
        names = {"\r": "ret", " ": "spc", "-": "minus"}
        for char in text:
            self.sendkey(names.get(char, char))

    def load_font_map(self):
        pairs = self.value("unimap /dev/tty1").split()
        self.font = {}
        for pair in pairs:
            unicode, position = (int(x, 16) for x in pair.split(":"))
            self.font.setdefault(unicode, set()).add(position)
        self.glyphs_512 = any(p >= 256 for ps in self.font.values() for p in ps)

    def look(self):
        lines = self.ask(f"screen {self.console}")
        fields = dict(line.split(" ", 1) for line in lines)
        return screen(binascii.unhexlify(fields["vcsa"]), binascii.unhexlify(fields["vcsu"]),
                      self.glyphs_512)

    def wait_for(self, holds, limit=60):
        deadline = time.monotonic() + limit
        while True:
            shown = self.look()
            if holds(shown):
                return shown
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def close(self):
        self.qemu.kill()
        self.qemu.wait()


class checks:
    def __init__(self):
        self.passed = self.failed = 0

    def summary(self, started):
        """Says how it went, and returns the exit status for it."""
        print(f"took {time.monotonic() - started:.0f} s")
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok: {what}")
        else:
            self.failed += 1
            print(f"FAILED: {what}{': ' + str(detail) if detail else ''}")
        return ok


def first_screen_up(s):
    return s.row(5) == "Login:" and (s.x, s.y) == (7, 5)


def refused_screen_up(s):
    return s.row(2) == "Login incorrect." and s.row(4) == "Login:" and (s.x, s.y) == (7, 4)


def pause_up(s):
    return s.row(s.y) == "Press any key to continue . . ." and s.x == 32


def noise_cells(s):
    """The cells a burst has drawn on: every cell but the blank ones."""
    return [i for i, c in enumerate(s.code_points) if c not in (0x20, 0)]


def check_burst(t, m, s, utf8, label):
    """What a mid-burst screen must show: each cell's code point drawn with a
    glyph that the font maps it to (a code point missing from the font's map
    is drawn with the replacement glyph instead); in a UTF-8 locale the
    pictures of code page 437, or their stand-ins where the font lacks them;
    elsewhere ASCII alone."""
    cells = noise_cells(s)
    t.check(len(cells) > 1000, f"{label}: a burst fills the screen", f"{len(cells)} cells")
    missing = sorted({chr(s.code_points[i]) for i in cells if s.code_points[i] not in m.font})
    t.check(not missing, f"{label}: no cell drawn with the replacement glyph", "".join(missing))
    wrong = [i for i in cells if s.code_points[i] in m.font and s.glyphs[i] not in m.font[s.code_points[i]]]
    t.check(not wrong, f"{label}: every cell drawn with its own glyph",
            [(hex(s.code_points[i]), hex(s.glyphs[i])) for i in wrong[:5]])
    shown = {chr(s.code_points[i]) for i in cells}
    if utf8:
        strange = sorted(c for c in shown if not (c in PICTURES or " " <= c <= "~"))
        t.check(not strange, f"{label}: only pictures and ASCII", "".join(strange))
        pictures = [c for c in shown if c in PICTURES]
        t.check(len(pictures) > 20, f"{label}: pictures shown", len(pictures))
    else:
        t.check(all(" " <= c <= "~" for c in shown), f"{label}: ASCII alone", "".join(sorted(shown)))


def mid_burst(m):
    """Two looks at the screen while a burst of about a second is drawn."""
    looks = []
    deadline = time.monotonic() + 30
    while len(looks) < 2 and time.monotonic() < deadline:
        s = m.look()
        if refused_screen_up(s) and "Login incorrect." in s.text():
            break
        if len(noise_cells(s)) > 1000:
            looks.append(s)
            time.sleep(0.05)
    return looks


def type_line(m, line):
    """Types `line`, waits until its echo stands after the prompt, then
    presses Enter: the screen that answers it can then be told from the one
    it was typed on, which may look the same."""
    m.type(line)
    m.wait_for(lambda s: s.row(s.y) == "Login: " + line)
    m.sendkey("ret")


def refuse(m, t, line, label):
    type_line(m, line)
    s = m.wait_for(refused_screen_up)
    return t.check(s is not None and s.shows(REFUSED_SCREEN) is None, f"{label}: the refused screen",
                   s and s.shows(REFUSED_SCREEN))


def end_and_check_the_terminal(m, t, before, label, below_the_banner=False):
    """kwint, one arrow key, then the console as it was found."""
    m.type("kwint\r")
    s = m.wait_for(pause_up)
    t.check(s is not None, f"{label}: the pause", s and s.text())
    if below_the_banner:
        t.check(s is not None and s.shows(FIRST_SCREEN[:-1] + FAREWELL) is None,
                f"{label}: the farewell below the banner, cursor after the pause's prompt",
                s and s.text()[:14])
    m.sendkey("up")
    deadline = time.monotonic() + 30
    status = m.value("status")
    while status == "" and time.monotonic() < deadline:
        time.sleep(0.1)
        status = m.value("status")
    t.check(status == "0", f"{label}: ends with status 0 after one arrow key", status)
    t.check(m.value("pending /dev/tty1") == "0", f"{label}: nothing left queued on the tty")
    t.check(m.value("termios /dev/tty1") == before, f"{label}: the settings exactly as before")


def full_run(m, t):
    """In C.UTF-8 with the kernel's font: every screen and the state after."""
    label = "C.UTF-8, kernel font"
    before = m.value("termios /dev/tty1")
    m.ask("start C.UTF-8")
    s = m.wait_for(first_screen_up)
    t.check(s is not None and s.shows(FIRST_SCREEN) is None, f"{label}: the first screen, cursor after the prompt",
            s and s.shows(FIRST_SCREEN))
    refuse(m, t, "x", label)
    type_line(m, "y")
    looks = mid_burst(m)
    t.check(len(looks) == 2, f"{label}: two looks in the middle of a burst", len(looks))
    for number, look in enumerate(looks, 1):
        check_burst(t, m, look, True, f"{label}, mid-burst screen {number}")
    s = m.wait_for(refused_screen_up)
    t.check(s is not None and s.shows(REFUSED_SCREEN) is None, f"{label}: the refused screen after it")
    for number in range(8):
        refuse(m, t, f"guest{number}", f"{label}, burst {number + 3}")
    # Ten bursts on: the console's state is untouched.
    m.type("abc")
    s = m.wait_for(lambda s: s.row(4) == "Login: abc")
    t.check(s is not None and (s.x, s.y) == (10, 4), f"{label}: text typed after ten bursts drawn as itself",
            s and s.text()[:6])
    t.check(s is not None and all(a == PLAIN for a in s.attributes), f"{label}: plain attributes everywhere",
            s and sorted(set(s.attributes)))
    m.sendkey("shift-pgup")
    up = m.look()
    t.check(up.shows(REFUSED_SCREEN[:-1] + ["Login: abc"]) is None,
            f"{label}: Shift-PageUp shows nothing of earlier screens", up.text()[:6])
    m.sendkey("shift-pgdn")
    m.type("\r")
    m.wait_for(refused_screen_up)
    m.type("cls\r")
    s = m.wait_for(lambda s: first_screen_up(s) and s.row(1) == FIRST_SCREEN[1])
    t.check(s is not None and s.shows(FIRST_SCREEN) is None, f"{label}: cls shows the first screen again")
    end_and_check_the_terminal(m, t, before, label, below_the_banner=True)
    keys = m.ask("keys /dev/tty1", then=lambda: m.sendkey("up"))
    t.check(keys and keys[-1] == "keys 1b5b41", f"{label}: the up arrow still sends ESC [ A", keys)
    m.ask("stop")


def short_run(m, t, lang, font):
    """A burst in the middle and the end, in `lang`, with `font` loaded."""
    label = f"{lang}, {font or 'kernel font'}"
    if font:
        m.ask(f"font {font}")
    m.load_font_map()
    before = m.value("termios /dev/tty1")
    m.ask(f"start {lang}")
    s = m.wait_for(first_screen_up)
    t.check(s is not None and s.shows(FIRST_SCREEN) is None, f"{label}: the first screen")
    refuse(m, t, "x", label)
    type_line(m, "y")
    looks = mid_burst(m)
    t.check(len(looks) == 2, f"{label}: two looks in the middle of a burst", len(looks))
    for number, look in enumerate(looks, 1):
        check_burst(t, m, look, lang != "C", f"{label}, mid-burst screen {number}")
    m.wait_for(refused_screen_up)
    end_and_check_the_terminal(m, t, before, label)
    m.ask("stop")


def main():
    image_dir = sys.argv[1] if len(sys.argv) > 1 else "build/console-image"
    t = checks()
    started = time.monotonic()
    m = machine(["-kernel", os.path.join(image_dir, "vmlinuz"),
                 "-initrd", os.path.join(image_dir, "initramfs.gz"),
                 "-append", "console=ttyS1 quiet panic=-1"])
    try:
        print(f"booted in {time.monotonic() - started:.1f} s")
        m.load_font_map()
        full_run(m, t)
        short_run(m, t, "C", None)
        # Debian's own fonts, as console-setup loads them: the first for
        # C.UTF-8, the second for en_US.UTF-8. Each lacks some pictures.
        short_run(m, t, "C.UTF-8", "Uni2-Fixed16")
        short_run(m, t, "C.UTF-8", "Lat15-Fixed16")
    finally:
        m.close()
    return t.summary(started)


if __name__ == "__main__":
    sys.exit(main())
