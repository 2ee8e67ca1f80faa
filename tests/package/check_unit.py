#!/usr/bin/env python3
"""A systemd template unit, checked by what systemd itself makes of it, on a
copy in a root of its own: `systemctl --root=ROOT enable` of the bare
template enables the expected instance and no other, `systemd-analyze
verify` finds nothing to say about that instance, `systemd-analyze
security --offline=true` rates it at most 0.5; and the command its
ExecStart names is the program, run as the unit would run it: on a
terminal of its own (a pseudo-terminal), in an environment that holds a
system's locale (every LC_ variable, LC_ALL among them, naming the other
kind of locale than the unit's LANG, and TERM=dumb) with the unit's
Environment= applied and then its UnsetEnvironment=, as systemd applies
them. No LC_ variable may be left; the bursts of a failed login are UTF-8
where the unit's LANG is, and ASCII alone where it is not; the clear is
the terminal's own (not the line breaks of a dumb one); and the program ends
at `kwint` and a key with its farewell and status 0. (How systemd itself
composes the environment, from the manager's, is checked under QEMU by
tests/console/systemd_test.py.)

Usage: tests/package/check_unit.py UNIT_FILE INSTANCE PROGRAM
  e.g. check_unit.py build/unit-for-tests/trevallion@.service tty2 build/trevallion
Prints one line per check and "N passed, N failed" at the end; exits with 1
when a check failed, and with 77 (skipped) when systemctl or
systemd-analyze is not installed.
"""

import fcntl
import os
import pty
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIPPED = 77
HIGHEST_EXPOSURE = 0.5
# The shell's clear, which a terminal that is not dumb gets.
CLEAR = b"\x1b[H\x1b[2J"
# Every locale category's variable, as the C library names them.
LOCALE_VARIABLES = ["LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                    "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                    "LC_MEASUREMENT", "LC_IDENTIFICATION"]
ENOUGH_NOISE = 2000
# The prefixes systemd allows before an ExecStart command (systemd.service(5)).
EXEC_PREFIXES = "-@:+!|"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def assignments(text, section, key):
    """The values the unit gives KEY in SECTION, in order, an empty one
    clearing those before it, as systemd takes ExecStart and Environment."""
    current, values = None, []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and line.partition("=")[0].strip() == key:
            value = line.partition("=")[2].strip()
            values = values + [value] if value else []
    return values


def names_utf8(locale):
    return locale.replace("-", "").lower().endswith(".utf8")


def unit_environment(text, system):
    """The environment systemd gives the unit's program: `system`, then the
    unit's Environment=, then its UnsetEnvironment= (a name removes the
    variable, NAME=VALUE only that assignment), applied last."""
    environment = dict(system)
    for word in shlex.split(" ".join(assignments(text, "Service", "Environment"))):
        name, _, value = word.partition("=")
        environment[name] = value
    for word in shlex.split(" ".join(assignments(text, "Service", "UnsetEnvironment"))):
        name, equals, value = word.partition("=")
        if not equals or environment.get(name) == value:
            environment.pop(name, None)
    return environment


class terminal_run:
    """The program on a pseudo-terminal of 80 by 24 that is its controlling
    terminal, as StandardInput=tty gives it."""

    def __init__(self, command, environment):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.process = subprocess.Popen(
            command, stdin=slave, stdout=slave, stderr=slave, env=environment, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.output = b""

    def wait_for(self, wanted, start, limit=30):
        """Where `wanted` stands in the output from `start` on, or -1."""
        deadline = time.monotonic() + limit
        while (found := self.output.find(wanted, start)) < 0 and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.output += os.read(self.master, 1 << 16)
                except OSError:  # the program has ended and closed its side
                    return -1
        return found

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        try:
            status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        os.close(self.master)
        return status


class shown_texts:
    """The program's own texts, each read from its place in what PROGRAM
    writes through a pipe (the prompt ends its first screen, the refusal
    stands two rows above the prompt of the refused one, the farewell opens
    what the exit keyword writes and the pause's prompt ends it), so that
    what the unit makes of the program is checked whatever its words; the
    words are the other tests'. On a terminal, lines end in CR LF."""

    def __init__(self, program):
        def written(keys):
            return run_bytes([program], keys)

        first = written(b"")
        clear = first[:first.find(b"\n")]
        self.prompt = first.split(b"\n")[-1]
        refused = written(b"x\n")
        rows = refused[refused.rfind(clear) + len(clear):].split(b"\n")
        self.refused = rows[-3] + b"\r\n\r\n" + self.prompt
        farewell = written(b"kwint\nx")[len(first):].split(b"\n")
        self.farewell = farewell[1] + b"\r\n"
        self.pause = farewell[-2].rstrip(b" ")


def run_bytes(command, keys):
    """What COMMAND writes through a pipe with KEYS as its input, in the C locale."""
    return subprocess.run(command, input=keys, capture_output=True, check=False,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}).stdout


def run_as_the_unit(command, environment, texts):
    """Failed logins until their bursts add up to ENOUGH_NOISE bytes, then
    kwint and a key: the bursts, whether the program ended at them with its
    farewell, and its status."""
    run = terminal_run(command, environment)
    bursts, at = b"", run.wait_for(texts.prompt, 0)
    for number in range(8):
        if at < 0 or len(bursts) >= ENOUGH_NOISE:
            break
        start = len(run.output)
        run.type(b"root%d\r" % number)
        at = run.wait_for(texts.refused, start)
        # The burst: what stands between the echo of the line and the clear.
        burst = run.output[start:at]
        burst = burst[burst.find(b"\r\n") + 2:]
        bursts += burst[:burst.rfind(CLEAR)]
    start = len(run.output)
    run.type(b"kwint\r")
    paused = run.wait_for(texts.pause, start) >= 0
    run.type(b"x")
    status = run.finish()
    ended = paused and texts.farewell in run.output[start:]
    return bursts, ended, status, run.output


def main(arguments):
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    unit_file, instance, program = arguments
    template = os.path.basename(unit_file)
    if not template.endswith("@.service"):
        print(f"check_unit: {template} is not a template unit", file=sys.stderr)
        return 2
    unit = template.replace("@.service", f"@{instance}.service")

    systemctl, analyze = shutil.which("systemctl"), shutil.which("systemd-analyze")
    if systemctl is None or analyze is None:
        print("check_unit: systemctl or systemd-analyze is not installed; nothing checked")
        return SKIPPED

    passed = failed = 0

    def check(ok, what, detail=""):
        nonlocal passed, failed
        passed, failed = passed + bool(ok), failed + (not ok)
        print(f"{'ok' if ok else 'FAILED'}: {what}" + ("" if ok or not detail else f": {detail}"))

    with tempfile.TemporaryDirectory() as root:
        unit_dir = os.path.join(root, "lib/systemd/system")
        os.makedirs(unit_dir)
        shutil.copy(unit_file, unit_dir)

        enable = run([systemctl, f"--root={root}", "enable", template])
        links = {
            name: os.readlink(os.path.join(folder, name))
            for folder, _, names in os.walk(os.path.join(root, "etc")) for name in names
        }
        state = run([systemctl, f"--root={root}", "is-enabled", unit]).stdout.strip()
        check(enable.returncode == 0 and list(links) == [unit] and state == "enabled",
              f"enabling {template} enables {unit} and nothing else",
              f"status {enable.returncode}, links {links}, {unit} is {state!r}: "
              + enable.stderr.strip())

        # Units are found in the root first, then where systemd keeps its
        # own; the manual page is not installed beside a build.
        verify = run([analyze, "verify", "--man=no", unit],
                     env=dict(os.environ, SYSTEMD_UNIT_PATH=unit_dir + ":"))
        said = (verify.stdout + verify.stderr).strip()
        check(verify.returncode == 0 and not said, f"systemd-analyze verify {unit} finds nothing",
              f"status {verify.returncode}: {said}")

        security = run([analyze, "security", "--offline=true", f"--root={root}", unit])
        level = None
        for line in security.stdout.splitlines():
            if "Overall exposure level for" in line:
                level = float(line.split(":")[1].split()[0])
        check(security.returncode == 0 and level is not None and level <= HIGHEST_EXPOSURE,
              f"systemd-analyze security rates {unit} at most {HIGHEST_EXPOSURE}",
              f"status {security.returncode}, rating {level}: {security.stderr.strip()}")

        # The command as systemd would start it: the ExecStart and
        # environment of the file that enabling linked the instance to.
        target = links.get(unit, "")
        path = os.path.join(root, target.lstrip("/")) if target else os.devnull
        with open(path, encoding="utf-8") as linked:
            text = linked.read()
        starts = assignments(text, "Service", "ExecStart")
        command = shlex.split(starts[0].lstrip(EXEC_PREFIXES)) if len(starts) == 1 else []
        lang = unit_environment(text, {}).get("LANG", "")
        utf8 = names_utf8(lang)
        system_locale = "C" if utf8 else "C.UTF-8"
        system = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": system_locale, "TERM": "dumb",
                  **{name: system_locale for name in LOCALE_VARIABLES}}
        environment = unit_environment(text, system)
        left = sorted(name for name in environment if name.startswith("LC_"))
        check(not left, f"{unit} leaves out every LC_ variable of the system", left)
        check(bool(lang) and environment.get("TERM", "dumb") != "dumb",
              f"{unit} sets LANG and a TERM of its own", {n: environment.get(n) for n in ("LANG", "TERM")})
        names_program = bool(command) and os.path.exists(command[0]) and os.path.samefile(
            command[0], program)
        check(names_program, f"ExecStart starts {program}",
              "enabling linked no file" if not target else f"ExecStart is {starts}")
        if names_program:
            bursts, ended, status, output = run_as_the_unit(command, environment,
                                                            shown_texts(program))
            high = [b for b in bursts if b >= 0x80]
            try:
                bursts.decode("utf-8")
                decodes = True
            except UnicodeDecodeError:
                decodes = False
            check(len(bursts) >= ENOUGH_NOISE and (bool(high) and decodes if utf8 else not high),
                  f"on a terminal, with a system's locale of {system_locale}: the bursts are "
                  + ("UTF-8, pictures and all" if utf8 else "ASCII alone"),
                  f"{len(bursts)} bytes, {len(high)} at or above 0x80, UTF-8: {decodes}")
            check(CLEAR in output, "on a terminal: the clear of a terminal that is not dumb",
                  output[-200:])
            check(ended and status == 0, "on a terminal: ends at kwint and a key, with its farewell",
                  f"status {status}, output ending {output[-80:]!r}")

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
