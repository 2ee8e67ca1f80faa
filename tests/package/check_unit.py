#!/usr/bin/env python3
"""The systemd unit as configured: the settings that keep the console alive
and the sandbox tight, then systemd's own verdicts on it where systemd is
installed (systemd-analyze verify, and security at most 0.5).

Usage: tests/package/check_unit.py UNIT_FILE PROGRAM
Prints one line per check and "N passed, N failed" at the end.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# (section, key, value): the unit must set each, as the last word on it.
REQUIRED = [
    # Restarts: quick ends must not hit a start limit; status 1 (the
    # terminal cannot be used) is not worth a restart.
    ("Unit", "StartLimitIntervalSec", "0"),
    ("Unit", "Conflicts", "getty@%i.service"),
    ("Service", "Restart", "always"),
    ("Service", "RestartPreventExitStatus", "1"),
    # Its own terminal, reset for every start.
    ("Service", "StandardInput", "tty"),
    ("Service", "StandardOutput", "tty"),
    ("Service", "TTYPath", "/dev/%I"),
    ("Service", "TTYReset", "yes"),
    ("Service", "TTYVHangup", "yes"),
    ("Service", "TTYVTDisallocate", "yes"),
    # Nothing typed on disk.
    ("Service", "LimitCORE", "0"),
    # Nothing beyond its terminal.
    ("Service", "DynamicUser", "yes"),
    ("Service", "CapabilityBoundingSet", ""),
    ("Service", "AmbientCapabilities", ""),
    ("Service", "NoNewPrivileges", "yes"),
    ("Service", "PrivateDevices", "yes"),
    ("Service", "DeviceAllow", "/dev/%I rw"),
    ("Service", "PrivateNetwork", "yes"),
    ("Service", "ProtectSystem", "strict"),
    ("Service", "ProtectHome", "yes"),
]


def settings(path):
    """Every key of the file, section by section, with its last value."""
    found, section = {}, None
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line:
                key, _, value = line.partition("=")
                found[(section, key.strip())] = value.strip()
    return found


def main():
    unit, program = sys.argv[1], sys.argv[2]
    found = settings(unit)
    passed = failed = 0

    def check(ok, what, detail=""):
        nonlocal passed, failed
        passed, failed = passed + ok, failed + (not ok)
        print(f"{'ok' if ok else 'FAILED'}: {what}{'' if ok or not detail else ': ' + detail}")

    for section, key, value in REQUIRED:
        got = found.get((section, key))
        check(got == value, f"[{section}] {key}={value}", f"it is {got!r}")
    check(found.get(("Service", "ExecStart")) == program, "ExecStart names the program",
          repr(found.get(("Service", "ExecStart"))))

    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        print("systemd-analyze is not installed: systemd's own checks skipped")
    else:
        # The manual page it names is not installed beside a build; the
        # package's own check verifies the unit with the page in place.
        verify = subprocess.run([analyze, "verify", "--man=no", unit], capture_output=True,
                                text=True)
        said = (verify.stdout + verify.stderr).strip()
        check(verify.returncode == 0 and not said, "systemd-analyze verify finds nothing", said)
        with tempfile.TemporaryDirectory() as folder:
            instance = os.path.join(folder, "trevallion@tty2.service")
            shutil.copy(unit, instance)
            security = subprocess.run([analyze, "security", "--offline=yes", instance],
                                      capture_output=True, text=True)
        level = None
        for line in security.stdout.splitlines():
            if "Overall exposure level" in line:
                level = float(line.split(":")[1].split()[0])
        check(level is not None and level <= 0.5, "systemd-analyze security at most 0.5", str(level))

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
