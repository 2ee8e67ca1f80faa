#!/usr/bin/env python3
"""Measures the ssh trap under load: many sessions at once through the real sshd.

Sets up the deployment guide's trap for real, as the ssh tests do, in a world
of its own that the host never sees (mounts of its own, where /etc is a
writable layer over the host's and /run and /var/log start empty, and a
network with only a loopback): a throwaway account whose shell is a copy of trevallion-shell beside a copy of
trevallion, a home and keys of root's, and an sshd of its own on 127.0.0.1
whose configuration is the guide's block, as its drop-in, then Debian's
defaults. Then starts SESSIONS clients (`ssh -tt`) at once, each on a
pseudo-terminal of its own, each typing a line every 0.2 s for SECONDS;
lines typed while a burst rushes by are dropped by the program, as a
person's would be. It prints:

- the program's memory (its proportional set size, Pss, and its resident
  set) and processor time per session, and the same for the login shell;
- the bursts' pace, each burst's length from the generator over the time
  from its first byte to the clear after it: median and worst against
  32,768 bytes a second;
- the longest burst against its due time;
- how many processes of the account are left once every client has left
  with the exit keyword and a key.

Usage (as root): bench/trap_load.py [--sessions N] [--seconds S] [BUILD_DIR]
(default: 32 sessions, the most the login shell holds for the account at
once, 20 s, build/)

Exit status: 0 when every figure is within its bound; 1 when the trap could
not be set up or a process of the account was left behind; 2 when a figure
missed its bound (the median pace off by more than a quarter, or the longest
burst later than 1.1 times its due time and 1 s), which a loaded machine can
cause.
"""

import argparse
import fcntl
import os
import grp
import pwd
import re
import selectors
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
RATE = 32768  # noise bytes a second on a terminal
TYPING_INTERVAL = 0.2
ERASE = b"\x1b[1J"  # the screen emptied in place, up to the cursor, before a burst
CLEAR = b"\x1b[2J"  # the clear after it
PROMPT = b"Login: "
MOST_SESSIONS = 32  # of one account at once: the login shell's bound (src/trap/trap_limits.h)
# Debian leaves these to accounts made by hand; one the host has is passed over.
WORLD_UIDS = range(59000, 60000)
LOGIN_RECORDS = ("lastlog", "wtmp", "btmp", "faillog")
GUIDE_USER, GUIDE_PROGRAM, GUIDE_KEYS = "guest", "/usr/games/trevallion", "/etc/ssh/authorized_keys"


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


def guide_block():
    """The guide's sshd_config block, adapted later to the account."""
    lines, inside = [], False
    with open(os.path.join(SOURCE, "doc", "deploying.md")) as guide:
        for line in guide:
            line = line.rstrip("\n")
            if line == "<!-- begin sshd_config block -->":
                inside = True
            elif line == "<!-- end sshd_config block -->":
                return lines
            elif inside and line.startswith("    "):
                lines.append(line[4:])
    raise RuntimeError("no sshd_config block in doc/deploying.md")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processes_of(uid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/status") as status:
                for line in status:
                    if line.startswith("Uid:"):
                        if uid in [int(x) for x in line.split()[1:3]]:
                            found.append(int(name))
                        break
        except OSError:
            pass
    return found


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    """Proportional and resident set size, in KiB."""
    pss = rss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
            elif line.startswith("Rss:"):
                rss = int(line.split()[1])
    return pss, rss


def host_has(uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        pass
    try:
        grp.getgrgid(uid)
        return True
    except KeyError:
        return False


def claim_uid():
    """A user id no account of the host has, and a socket that holds it: a
    name in the host's abstract socket space is the kernel's, held by one
    socket at a time for as long as it is open, so that no test or run
    started meanwhile takes the same id."""
    for uid in WORLD_UIDS:
        if host_has(uid):
            continue
        claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            claim.bind(f"\0trevallion-test-account-{uid}")
            return uid, claim
        except OSError:
            claim.close()
    raise RuntimeError("no user id left for the account")


def in_a_private_world(arguments):
    """Runs this script again with `arguments` in a world of its own, with a
    user id held for it meanwhile; its exit status."""
    uid, claim = claim_uid()
    with claim:
        return subprocess.run(["unshare", "--mount", "--net", "--propagation", "private",
                               sys.executable, os.path.abspath(__file__),
                               "--world-uid", str(uid)] + arguments).returncode


def set_up_world():
    """Inside the new namespaces: the mounts and the loopback."""
    records = [(f"/var/log/{name}", os.stat(f"/var/log/{name}")) for name in LOGIN_RECORDS
               if os.path.exists(f"/var/log/{name}")]
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "world", "/run"], check=True)
    os.makedirs("/run/world/etc")
    os.makedirs("/run/world/work")
    os.chmod("/run/world", 0o700)
    subprocess.run(["mount", "-t", "overlay", "-o",
                    "lowerdir=/etc,upperdir=/run/world/etc,workdir=/run/world/work",
                    "world", "/etc"], check=True)
    os.mkdir("/run/sshd", 0o755)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "world", "/var/log"], check=True)
    # Each record as the host has it, empty: sshd writes only to one that is there.
    for path, host in records:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        os.chown(path, host.st_uid, host.st_gid)
        os.chmod(path, host.st_mode & 0o7777)
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))


class trap:
    """The guide's account and an sshd of its own; undone by close()."""

    def __init__(self, build, uid):
        self.folder = tempfile.mkdtemp(prefix="trevallion-load-", dir="/run")
        os.chmod(self.folder, 0o755)
        self.program = os.path.join(self.folder, "trevallion")
        self.shell = os.path.join(self.folder, "trevallion-shell")
        for name in ("trevallion", "trevallion-shell"):
            shutil.copy(os.path.join(build, name), os.path.join(self.folder, name))
            os.chmod(os.path.join(self.folder, name), 0o755)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home, 0o755)
        keys = os.path.join(self.folder, "authorized_keys")
        os.mkdir(keys, 0o755)
        self.user = f"trevallion-load-{os.getpid()}"
        self.sshd = None
        self.user_made = False
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(self.folder, key)], check=True)
        shutil.copy(os.path.join(self.folder, "client_key.pub"), os.path.join(keys, self.user))
        with open(os.path.join(self.folder, "host_key.pub")) as f:
            host_key = f.read()
        with open(os.path.join(self.folder, "known_hosts"), "w") as f:
            f.write("trap " + host_key)
        subprocess.run(["useradd", "--no-create-home", "--home-dir", self.home, "--shell",
                        self.shell, "--user-group", "--uid", str(uid), self.user], check=True)
        self.user_made = True
        self.uid = uid
        self.port = free_port()
        block = [line.replace(f"Match User {GUIDE_USER}", f"Match User {self.user}")
                 .replace(GUIDE_PROGRAM, self.program).replace(GUIDE_KEYS, keys)
                 for line in guide_block()]
        # The block as the guide's drop-in, read first; then Debian's own
        # settings.
        drop_ins = os.path.join(self.folder, "sshd_config.d")
        os.mkdir(drop_ins, 0o755)
        with open(os.path.join(drop_ins, "00-trevallion-guest.conf"), "w") as f:
            f.write("\n".join(block) + "\n")
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Include {drop_ins}/*.conf\n"
                    "KbdInteractiveAuthentication no\nUsePAM yes\nX11Forwarding yes\n"
                    "PrintMotd no\nAcceptEnv LANG LC_*\n"
                    "Subsystem sftp /usr/lib/openssh/sftp-server\n"
                    f"ListenAddress 127.0.0.1:{self.port}\n"
                    f"HostKey {self.folder}/host_key\nPidFile none\n"
                    f"PasswordAuthentication no\nAllowUsers {self.user}\n")
        # The block's own bound on unauthenticated connections from one
        # address, which the clients here all come from.
        self.per_source = next((int(line.split()[1]) for line in block
                                if line.startswith("PerSourceMaxStartups")), 10)
        self.log = os.path.join(self.folder, "sshd.log")
        log = open(self.log, "w")
        self.sshd = subprocess.Popen(["/usr/sbin/sshd", "-f", config, "-D", "-e"],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + 30
        while f"Server listening on 127.0.0.1 port {self.port}." not in open(self.log).read():
            if time.monotonic() > deadline or self.sshd.poll() is not None:
                raise RuntimeError("sshd did not start: " + open(self.log).read())
            time.sleep(0.02)
        self.client_config = os.path.join(self.folder, "ssh_config")
        with open(self.client_config, "w") as f:
            f.write(f"Host trap\n  HostName 127.0.0.1\n  Port {self.port}\n  User {self.user}\n"
                    f"  HostKeyAlias trap\n  UserKnownHostsFile {self.folder}/known_hosts\n"
                    "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                    f"  IdentityFile {self.folder}/client_key\n  IdentitiesOnly yes\n"
                    "  IdentityAgent none\n  BatchMode yes\n  EscapeChar none\n"
                    "  ControlMaster no\n  ControlPath none\n  LogLevel ERROR\n")

    def close(self):
        if self.sshd is not None:
            self.sshd.terminate()
            self.sshd.wait()
        if self.user_made:
            deadline = time.monotonic() + 30
            while processes_of(self.uid) and time.monotonic() < deadline:
                for pid in processes_of(self.uid):
                    try:
                        os.kill(pid, 9)
                    except OSError:
                        pass
                time.sleep(0.05)
        # The account and its folder go with the world.


class session:
    """One ssh -tt client on a pseudo-terminal of its own."""

    def __init__(self, host):
        self.master, slave = os.openpty()
        os.set_blocking(self.master, False)
        self.client = subprocess.Popen(["ssh", "-F", host.client_config, "-tt", "trap"],
                                       stdin=slave, stdout=slave, stderr=slave,
                                       env={"TERM": "xterm", "PATH": "/usr/bin:/bin"},
                                       start_new_session=True)
        os.close(slave)
        self.pending = b""  # what has come since the last whole piece was looked at
        self.at_prompt = False  # a prompt shows, and no burst has started since
        self.seen_prompt = False  # the first screen has come
        self.in_burst_since = None
        self.burst_times = []
        self.ended = False

    def take(self, data, now):
        """Follows the screen: a burst runs from the first erase after a
        prompt to the clear after it (the first screen's clear comes before
        any prompt)."""
        self.pending += data
        while True:
            if self.in_burst_since is None:
                wanted = ERASE if self.at_prompt else PROMPT
                at = self.pending.find(wanted)
                if at < 0:
                    self.pending = self.pending[-16:]
                    return
                self.pending = self.pending[at + len(wanted):]
                if self.at_prompt:
                    self.in_burst_since = now
                self.at_prompt = True
                self.seen_prompt = True
            else:
                at = self.pending.find(CLEAR)
                if at < 0:
                    self.pending = self.pending[-8:]
                    return
                self.burst_times.append(now - self.in_burst_since)
                self.in_burst_since = None
                self.at_prompt = False
                self.pending = self.pending[at + len(CLEAR):]


def run(build, sessions, seconds, uid):
    host = trap(build, uid)
    try:
        return measure(host, sessions, seconds)
    finally:
        host.close()


def pump(selector, timeout):
    for key, _ in selector.select(timeout):
        s = key.data
        try:
            data = os.read(s.master, 1 << 16)
        except BlockingIOError:
            continue
        except OSError:
            data = b""
        if not data:
            selector.unregister(s.master)
            s.ended = True
            continue
        s.take(data, time.monotonic())


def measure(host, count, seconds):
    selector = selectors.DefaultSelector()
    clients = []
    # Started a few at a time, fewer than the block lets one address have
    # unauthenticated at once, each few once at the first screen.
    deadline = time.monotonic() + 30 + count
    while len(clients) < count:
        for _ in range(min(host.per_source - 1, count - len(clients))):
            s = session(host)
            selector.register(s.master, selectors.EVENT_READ, s)
            clients.append(s)
        while not all(s.seen_prompt for s in clients):
            if time.monotonic() > deadline or any(s.ended for s in clients):
                raise RuntimeError(f"{sum(s.seen_prompt for s in clients)} of {count} sessions"
                                   " reached the first screen")
            pump(selector, 0.1)

    programs = [p for p in processes_of(host.uid) if exe_of(p) == host.program]
    shells = [p for p in processes_of(host.uid) if exe_of(p) == host.shell]
    if len(programs) != count or len(shells) != count:
        raise RuntimeError(f"{len(programs)} programs and {len(shells)} shells for {count} sessions")
    before = {p: processor_seconds(p) for p in programs + shells}
    start = time.monotonic()
    next_line = start
    while time.monotonic() < start + seconds:
        now = time.monotonic()
        if now >= next_line:
            for s in clients:
                os.write(s.master, b"x\r")
            next_line += TYPING_INTERVAL
        pump(selector, max(0.0, min(next_line, start + seconds) - time.monotonic()))
    # Let the last bursts end.
    settle = time.monotonic() + 5
    while any(s.in_burst_since is not None for s in clients) and time.monotonic() < settle:
        pump(selector, 0.1)
    wall = time.monotonic() - start
    used = {p: processor_seconds(p) - before[p] for p in before}
    memory = {p: memory_kib(p) for p in programs + shells}

    # Every client leaves as a person would.
    for s in clients:
        os.write(s.master, b"kwint\r")
    time.sleep(1.5)
    for s in clients:
        os.write(s.master, b"q")
    deadline = time.monotonic() + 60
    while not all(s.ended for s in clients) and time.monotonic() < deadline:
        pump(selector, 0.1)
    for s in clients:
        try:
            s.client.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            s.client.kill()
            s.client.wait()
        os.close(s.master)
    left_deadline = time.monotonic() + 30
    while processes_of(host.uid) and time.monotonic() < left_deadline:
        time.sleep(0.1)
    left = len(processes_of(host.uid))

    paces, late = [], []
    for s in clients:
        counts = counts_for_failed_logins(len(s.burst_times))
        for n, took in zip(counts, s.burst_times):
            if n >= RATE // 8:  # bursts of an eighth of a second and more
                paces.append(n / took)
            late.append((took, n / RATE, n))
    return report(count, seconds, wall, programs, shells, used, memory, paces, late, left)


def report(count, seconds, wall, programs, shells, used, memory, paces, late, left):
    def per_session(pids):
        cpu = statistics.mean(used[p] for p in pids) / wall * 100
        pss = statistics.mean(memory[p][0] for p in pids) / 1024
        rss = statistics.mean(memory[p][1] for p in pids) / 1024
        return cpu, pss, rss

    misses = []
    print(f"{count} sessions at once through sshd on 127.0.0.1, a line every"
          f" {TYPING_INTERVAL} s each for {seconds} s ({wall:.1f} s with the last bursts):")
    for name, pids in (("trevallion", programs), ("trevallion-shell", shells)):
        cpu, pss, rss = per_session(pids)
        print(f"  {name:17s} {cpu:5.2f}% of a processor, {pss:5.2f} MiB Pss"
              f" ({rss:5.2f} MiB resident) per session")
    median, worst = statistics.median(paces), min(paces)
    print(f"  pace of {len(paces)} bursts of {RATE // 8} bytes or more: median {median:,.0f},"
          f" slowest {worst:,.0f} bytes a second (due {RATE:,})")
    if abs(median - RATE) > RATE / 4:
        misses.append("the median pace")
    took, due, n = max(late)
    bound = 1.1 * due + 1.0
    print(f"  longest burst: {n:,} bytes in {took:.2f} s, due in {due:.2f} s"
          f" (bound {bound:.2f} s)")
    if took > bound:
        misses.append("the longest burst")
    print(f"  processes of the account left afterwards: {left}")
    if left:
        return 1
    if misses:
        print("missed: " + ", ".join(misses))
        return 2
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sessions", type=int, default=MOST_SESSIONS)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--world-uid", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.sessions > MOST_SESSIONS:
        print(f"trap_load: the login shell holds at most {MOST_SESSIONS} sessions of the"
              " account at once", file=sys.stderr)
        return 1
    if os.geteuid() != 0:
        print("trap_load: making an account takes root", file=sys.stderr)
        return 1
    try:
        if options.world_uid is None:
            return in_a_private_world(sys.argv[1:])
        set_up_world()
        return run(os.path.abspath(options.build), options.sessions, options.seconds,
                   options.world_uid)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print(f"trap_load: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
