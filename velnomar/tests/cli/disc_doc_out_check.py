#!/usr/bin/env python3
"""disc-doc --out under a full disk and stop signals, judged from outside.

Usage:
  disc_doc_out_check.py tmpfs <velnomar-cli> <image> <work-folder> [disc-doc arguments...]
  disc_doc_out_check.py signals <velnomar-cli> <image> <folder> <count> <seed> [disc-doc arguments...]
  disc_doc_out_check.py forced <velnomar-cli> <image> <folder> [disc-doc arguments...]
  disc_doc_out_check.py killed <velnomar-cli> <image> <folder> [disc-doc arguments...]
  disc_doc_out_check.py stream <velnomar-cli> <image> <folder> [disc-doc arguments...]

The disc-doc arguments (a --from/--to range, say) make the report long.

tmpfs: on a 5 MiB tmpfs (root only; exit code 77 with the reason otherwise)
  that holds an earlier report of 50,000 bytes, a report that runs out of
  space ends with exit code 1 and "<out>: no space left on the disk", and
  leaves the earlier report byte for byte, no temporary and the free space as
  they were; on the mount made read-only the report is refused with exit
  code 2 and "the disk or folder is read-only"; with room enough the report
  replaces the earlier one.
signals: reports into <folder>/map.txt, which holds an earlier report, get
  SIGINT, SIGTERM, SIGHUP or SIGQUIT at random moments once the first bytes
  of the report show in the folder: each ends with exit code 1 and "disc-doc: stopped -
  nothing was written to <out>", or (signalled too late to stop it) with exit
  code 0 and the whole report; the folder is otherwise as it was. One more
  gets SIGTERM from strace at its third write(), mid-report on any machine,
  and must be stopped.
stream: reports with --out /dev/stdout, the standard output appending to
  <folder>/log.txt, which holds earlier lines, get SIGINT, SIGTERM, SIGHUP or
  SIGQUIT from strace at their 2nd, 3rd, 5th or 9th write(), mid-map on any
  machine: each ends with exit code 1 and "disc-doc: stopped - the map written
  to /dev/stdout is incomplete"; log.txt is the same file (its inode) and
  holds the earlier lines, then the start of the report.
Where strace is missing or cannot trace a program, the checks that need it
are skipped (exit code 77 with the reason, after any failure of the rest).

Prints what went wrong and exits 1; exits 0 when all held.
"""
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache of the helper beside the sources
from scratch_tmpfs import scratch_tmpfs  # noqa: E402
from strace_inject import cannot_inject  # noqa: E402

FAILURES = []


def fail(text):
    FAILURES.append(text)


def listing(folder):
    return sorted(os.listdir(folder))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(argv, timeout=600):
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")


EARLIER = b"an earlier report\n" * 2777 + b"x" * 13 + b"\n"  # 50,000 bytes


# ---- tmpfs --------------------------------------------------------------------

def tmpfs(cli, image, work, extra):
    with scratch_tmpfs(work, "5m") as mount:
        tmpfs_cases(cli, image, mount, extra)


def tmpfs_cases(cli, image, mount, extra):
    out = os.path.join(mount, "map.txt")
    write(out, EARLIER)
    argv = [cli, "disc-doc", image, "--out", out] + extra
    # How long the report is, measured outside the mount.
    code, report, err = run([cli, "disc-doc", image] + extra)
    if code != 0:
        fail("the report to standard output: exit code %d: %r" % (code, err[-300:]))
        return
    free = os.statvfs(mount).f_bavail * os.statvfs(mount).f_frsize
    if len(report.encode()) <= free:
        fail("the report (%d bytes) fits into the %d bytes left: make it longer" % (len(report.encode()), free))
        return

    before = listing(mount)
    blocks = os.statvfs(mount).f_bfree
    code, _, err = run(argv)
    if code != 1:
        fail("full disk: exit code %d, expected 1: %r" % (code, err[-300:]))
    if err != "%s: no space left on the disk\n" % out:
        fail("full disk: the message is %r" % err[-300:])
    if read(out) != EARLIER:
        fail("full disk: the earlier report changed")
    if listing(mount) != before:
        fail("full disk: files were left: %s -> %s" % (before, listing(mount)))
    if os.statvfs(mount).f_bfree != blocks:
        fail("full disk: free space %d blocks before, %d after" % (blocks, os.statvfs(mount).f_bfree))

    subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
    try:
        code, _, err = run(argv)
        if code != 2 or err != "%s: the disk or folder is read-only\n" % out:
            fail("read-only mount: exit code %d: %r" % (code, err[-300:]))
        if read(out) != EARLIER or listing(mount) != before:
            fail("read-only mount: the folder changed")
    finally:
        subprocess.run(["mount", "-o", "remount,rw", mount], check=True)

    # With room enough (a short report) the earlier one is replaced.
    code, _, err = run([cli, "disc-doc", image, "--out", out])
    if code != 0 or not read(out).startswith(b"SACD IMAGE MAP\n"):
        fail("a report that fits: exit code %d: %r" % (code, err[-300:]))


# ---- signals ------------------------------------------------------------------

def sizes(folder):
    """Every name in the folder with its size."""
    found = []
    for name in listing(folder):
        try:
            found.append((name, os.path.getsize(os.path.join(folder, name))))
        except FileNotFoundError:
            pass
    return found


def signals(cli, image, folder, count, seed, extra):
    out = os.path.join(folder, "map.txt")
    code, report, err = run([cli, "disc-doc", image] + extra)
    if code != 0:
        fail("the report to standard output: exit code %d: %r" % (code, err[-300:]))
        return 0
    write(out, EARLIER)
    before = listing(folder)
    argv = [cli, "disc-doc", image, "--out", out] + extra

    def judge(where, returncode, stdout, stderr):
        if returncode == 0:
            if read(out).decode(errors="replace") != report:
                fail("%s: exit code 0, but the report is not whole" % where)
            write(out, EARLIER)
        elif returncode == 1:
            expected = "disc-doc: stopped - nothing was written to %s\n" % out
            if stderr.decode(errors="replace") != expected:
                fail("%s: the message is %r" % (where, stderr[-300:]))
        else:
            fail("%s: exit code %d: %r" % (where, returncode, stderr[-300:]))
        if returncode != 0 and read(out) != EARLIER:
            fail("%s: the earlier report changed (%d bytes)" % (where, os.path.getsize(out)))
            write(out, EARLIER)
        if stdout:
            fail("%s: printed %r" % (where, stdout[:200]))
        if listing(folder) != before:
            fail("%s: the folder changed: %s -> %s" % (where, before, listing(folder)))
            for extra_name in set(listing(folder)) - set(before):
                os.remove(os.path.join(folder, extra_name))

    rnd = random.Random(seed)
    sigs = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
    stopped = 0
    for i in range(count):
        sig = sigs[i % len(sigs)]
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The stop handlers are in place before anything is written: wait
        # for the report's first bytes to show in the folder, then a random
        # moment more.
        quiet = sizes(folder)
        deadline = time.monotonic() + 60
        while proc.poll() is None and sizes(folder) == quiet and time.monotonic() < deadline:
            time.sleep(0.001)
        time.sleep(rnd.uniform(0.0, 0.05))
        proc.send_signal(sig)
        stdout, stderr = proc.communicate(timeout=600)
        stopped += proc.returncode == 1
        judge("%s #%d" % (signal.Signals(sig).name, i), proc.returncode, stdout, stderr)
    print("%d of %d reports stopped" % (stopped, count))
    # A fast machine may finish every report above before its signal: one
    # more is stopped for certain, by a signal strace brings at a write of
    # the report that is neither its first nor its last.
    why = cannot_inject()
    if why:
        print("skipped: a report stopped mid-way: " + why)
        return 77
    proc = subprocess.run(injected(signal.SIGTERM, 3) + argv, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=600)
    if proc.returncode != 1:
        fail("SIGTERM at write 3: exit code %d, expected 1: %r" % (proc.returncode, proc.stderr[-300:]))
    judge("SIGTERM at write 3", proc.returncode, proc.stdout, proc.stderr)
    return 0


def start_report(cli, image, out, extra):
    """A report into `out`, once its first bytes show in the folder."""
    folder = os.path.dirname(out)
    quiet = sizes(folder)
    proc = subprocess.Popen([cli, "disc-doc", image, "--out", out] + extra, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        grown = [size for name, size in sizes(folder) if (name, size) not in quiet and size > 0]
        if grown:
            break
        time.sleep(0.001)
    return proc


def forced(cli, image, folder, extra):
    out = os.path.join(folder, "map.txt")
    write(out, EARLIER)
    before = listing(folder)
    cases = [[signal.SIGINT, signal.SIGTERM], [signal.SIGTERM, signal.SIGHUP],
             [signal.SIGHUP, signal.SIGINT, signal.SIGTERM]]
    for sigs in cases:
        where = "+".join(signal.Signals(s).name for s in sigs)
        proc = start_report(cli, image, out, extra)
        if proc.poll() is not None:
            fail("%s: the report ended before it could be stopped: make it longer" % where)
            continue
        # Frozen, every signal is pending when it goes on: the handler of the
        # lowest-numbered runs first, then the next.
        proc.send_signal(signal.SIGSTOP)
        for sig in sigs:
            proc.send_signal(sig)
        proc.send_signal(signal.SIGCONT)
        stdout, stderr = proc.communicate(timeout=600)
        ended_by = -proc.returncode if proc.returncode < 0 else None
        if ended_by not in sigs:
            fail("%s: exit code %d, expected an end by one of the signals: %r" % (where, proc.returncode, stderr[-300:]))
        if stdout or stderr:
            fail("%s: printed %r %r" % (where, stdout[:200], stderr[:200]))
        if read(out) != EARLIER:
            fail("%s: the earlier report changed" % where)
        if listing(folder) != before:
            fail("%s: the folder changed: %s -> %s" % (where, before, listing(folder)))
            for extra_name in set(listing(folder)) - set(before):
                os.remove(os.path.join(folder, extra_name))


def killed(cli, image, folder, extra):
    out = os.path.join(folder, "map.txt")
    write(out, EARLIER)
    before = listing(folder)
    proc = start_report(cli, image, out, extra)
    proc.kill()
    proc.communicate(timeout=600)
    left = sorted(set(listing(folder)) - set(before))
    if len(left) != 1 or not left[0].startswith("map.txt.") or not left[0].endswith(".report-temp"):
        fail("SIGKILL: expected one temporary beside the report, found %s" % left)
        return
    size = os.path.getsize(os.path.join(folder, left[0]))
    code, _, err = run([cli, "disc-doc", image, "--out", out])
    expected = "note - 1 file left by an interrupted report takes %.1f MB in %s: %s\n" % (size / 1e6, folder, left[0])
    if code != 0 or err != expected:
        fail("the next report: exit code %d, %r, expected %r" % (code, err, expected))
    if not read(out).startswith(b"SACD IMAGE MAP\n"):
        fail("the next report was not written")
    if sorted(listing(folder)) != sorted(before + left):
        fail("the next report changed the folder: %s" % listing(folder))


# ---- stream -------------------------------------------------------------------

def injected(sig, at):
    """strace's arguments that deliver `sig` to the program at its `at`-th write()."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
            "-e", "inject=write:signal=%s:when=%d" % (signal.Signals(sig).name, at)]


def stream(cli, image, folder, extra):
    why = cannot_inject()
    if why:
        print("skipped: " + why)
        return 77
    log = os.path.join(folder, "log.txt")
    code, report, err = run([cli, "disc-doc", image] + extra)
    if code != 0:
        fail("the report to standard output: exit code %d: %r" % (code, err[-300:]))
        return 0
    report = report.encode()
    earlier = b"a\nb\n"
    # Each signal comes at a write() of the map that is neither its first nor
    # its last, so that the map has begun and cannot have ended, however fast
    # the machine: strace delivers it there.
    for sig, at in [(signal.SIGINT, 2), (signal.SIGTERM, 3), (signal.SIGHUP, 5), (signal.SIGQUIT, 9)]:
        where = "%s at write %d" % (signal.Signals(sig).name, at)
        write(log, earlier)
        inode = os.stat(log).st_ino
        with open(log, "ab") as appending:
            proc = subprocess.run(injected(sig, at) + [cli, "disc-doc", image, "--out", "/dev/stdout"] + extra,
                                  stdin=subprocess.DEVNULL, stdout=appending, stderr=subprocess.PIPE, timeout=600)
        held = read(log)
        if os.stat(log).st_ino != inode:
            fail("%s: log.txt is another file now" % where)
        if not held.startswith(earlier) or not report.startswith(held[len(earlier):]):
            fail("%s: log.txt does not hold the earlier lines and then the start of the map" % where)
        if not len(earlier) < len(held) < len(earlier) + len(report):
            fail("%s: log.txt holds %d bytes of the map of %d: the signal did not come mid-map"
                 % (where, len(held) - len(earlier), len(report)))
        expected = "disc-doc: stopped - the map written to /dev/stdout is incomplete\n"
        if proc.returncode != 1 or proc.stderr.decode(errors="replace") != expected:
            fail("%s: exit code %d, %r; expected 1 and %r" % (where, proc.returncode, proc.stderr[-300:], expected))
    return 0


def main(argv):
    skipped = False
    if len(argv) >= 5 and argv[1] == "tmpfs":
        tmpfs(argv[2], argv[3], argv[4], argv[5:])
    elif len(argv) >= 7 and argv[1] == "signals":
        skipped = signals(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]), argv[7:]) == 77
    elif len(argv) >= 5 and argv[1] in ("forced", "killed", "stream"):
        mode = {"forced": forced, "killed": killed, "stream": stream}[argv[1]]
        skipped = mode(argv[2], argv[3], argv[4], argv[5:]) == 77
    else:
        print(__doc__)
        return 2
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
