#!/usr/bin/env python3
"""A systemd template unit, checked by what systemd itself makes of it, on a
copy in a root of its own: `systemctl --root=ROOT enable` of the bare
template enables the expected instance and no other, `systemd-analyze
verify` finds nothing to say about that instance, `systemd-analyze security
--offline=true` rates it at most 0.5, and the command its ExecStart names is
the program, which, run as the unit's environment sets it, ends at `kwint`
and a key with its farewell and status 0.

Usage: tests/package/check_unit.py UNIT_FILE INSTANCE PROGRAM
  e.g. check_unit.py build/unit-for-tests/trevallion@.service tty2 build/trevallion
Prints one line per check and "N passed, N failed" at the end; exits with 1
when a check failed, and with 77 (skipped) when systemctl or
systemd-analyze is not installed.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HIGHEST_EXPOSURE = 0.5
# What the program writes after `kwint`, as the README shows it.
FAREWELL = b"Exiting...\n"
PAUSE = b"Press any key to continue . . ."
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
        # Environment of the file that enabling linked the instance to.
        target = links.get(unit, "")
        path = os.path.join(root, target.lstrip("/")) if target else os.devnull
        with open(path, encoding="utf-8") as linked:
            text = linked.read()
        starts = assignments(text, "Service", "ExecStart")
        command = shlex.split(starts[0].lstrip(EXEC_PREFIXES)) if len(starts) == 1 else []
        words = shlex.split(" ".join(assignments(text, "Service", "Environment")))
        environment = dict(word.split("=", 1) for word in words)
        names_program = bool(command) and os.path.exists(command[0]) and os.path.samefile(
            command[0], program)
        ran = subprocess.run(command, input=b"kwint\nx", capture_output=True, env=environment,
                             timeout=30, check=False) if names_program else None
        check(ran is not None and ran.returncode == 0 and FAREWELL in ran.stdout
              and ran.stdout.rstrip().endswith(PAUSE),
              f"ExecStart starts {program}, which ends at kwint and a key",
              "enabling linked no file" if not target else
              f"ExecStart is {starts}" if ran is None else
              f"status {ran.returncode}, output ending {ran.stdout[-80:]!r}")

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
