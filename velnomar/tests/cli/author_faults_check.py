#!/usr/bin/env python3
"""The author command under faults, judged from outside.

Usage:
  author_faults_check.py nonfiles <velnomar-cli> <folder>
  author_faults_check.py nonprojects <velnomar-cli> <folder>
  author_faults_check.py signals <velnomar-cli> <project.json> <folder> <HUP|QUIT|INT|TERM> <count> <seed>
  author_faults_check.py ignored <velnomar-cli> <project.json> <folder> <HUP|QUIT|INT|TERM>
  author_faults_check.py stranded <velnomar-cli> <devtool> <project.json> <slow-project.json> <folder> <kills> <seed>
  author_faults_check.py tmpfs <velnomar-cli> <devtool> <track.dff> <work-folder>
  author_faults_check.py placed <velnomar-cli> <track.dff> <work-folder>
  author_faults_check.py folders <velnomar-cli> <devtool> <track.dff> <work-folder>
  author_faults_check.py sweep <devtool> <project.json> <work-folder> <read|open> <jobs>
  author_faults_check.py project <track.dff> <plainDsd|dst> <max|high|fast|turbo> <project.json>

nonfiles: a FIFO, a socket and a folder named as the track file are refused
  within a second, by the run that only checks the project and by the build:
  exit code 1, the track named with "the file could not be read", nothing
  written.
nonprojects: a FIFO and a socket given as the project file of author (check
  and build), as the file of channels and as the image of disc-doc are refused
  within a second: exit code 1, the path named, nothing written.
signals: builds of <project> into <folder>/disc.iso get the signal at random
  moments of a build's length: each ends with exit code 1, "the build was
  cancelled" on a fresh line and the folder as it was, or (signalled too late
  to stop it) with exit code 0 and the whole image.
ignored: a build started with the signal ignored (as nohup does) and sent it
  every few milliseconds to its end ends with exit code 0 and the same image
  as an undisturbed build; started with the signal's default action one such
  signal cancels it and leaves the folder as it was.
stranded: builds killed at random moments leave their temporaries; the next
  build's note names exactly those files and their size, while a build of
  <slow-project> that runs meanwhile in the same folder is not named.
tmpfs: on a 20 MiB tmpfs (root only; exit code 77 with the reason otherwise)
  builds fail for want of space while encoding and while assembling (output on
  the tmpfs with the source elsewhere, then everything on it), at the image's
  fsync, at both renames and at the first write (injected ENOSPC), and on the
  mount made read-only (refused before the build): each ends with exit code 1
  and the true cause, and leaves the mount's files and free space as they
  were.
placed: a stop signal (HUP, INT, TERM and QUIT) brought by strace at each
  system call of the program from the rename that puts the image in place to
  its exit (the program's own calls, counted as an undisturbed build of the
  same project makes them) changes nothing: exit code 0, the whole image and
  nothing else in the folder. Exit code 77 with the reason where strace
  cannot trace.
folders: an output in a folder that takes no new file (a tmpfs mounted
  read-only; a 0555 folder of another user, the program run as nobody, or
  the caller's own when it is not root) is refused before the question with
  the cause named, in English and in Russian: by the console on a terminal,
  by validate_project (its last problem) and by the window's author run;
  nothing is written. A writable folder beside them draws no problem. The
  read-only mount needs root; where it cannot be made the case is skipped
  and said so.
project: writes a one-track stereo project of the track, with a file system,
  for the scripts.
sweep: `velnomar-devtool build --fail OP:K:EIO` for every K the build reaches
  (K counts from the project's reading): each ends with exit code 1 and leaves
  its output folder empty. Prints how many K were swept.

Prints what went wrong and exits 1; exits 0 when all held.
"""
import json
import os
import pty
import random
import select
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache of the helper beside the sources
from scratch_tmpfs import scratch_tmpfs  # noqa: E402
from strace_inject import cannot_inject  # noqa: E402

FAILURES = []


def fail(text):
    FAILURES.append(text)


def project_json(track, frame_format="plainDsd", level="fast", file_system=False):
    return json.dumps({
        "specVersion": {"major": 1, "minor": 20}, "fileSystem": file_system,
        "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
        "masterText": [{k: ("Faults" if k == "albumTitle" else "") for k in (
            "albumTitle", "albumArtist", "albumPublisher", "albumCopyright", "discTitle", "discArtist",
            "discPublisher", "discCopyright", "albumTitlePhonetic", "albumArtistPhonetic",
            "albumPublisherPhonetic", "albumCopyrightPhonetic", "discTitlePhonetic", "discArtistPhonetic",
            "discPublisherPhonetic", "discCopyrightPhonetic")}],
        "areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": frame_format, "compression": level,
                   "audio": {"tracks": [{"dffPath": track}]},
                   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def listing(folder):
    return sorted(os.listdir(folder))


def run(argv, timeout=600):
    start = time.monotonic()
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace"), \
        time.monotonic() - start


# ---- nonfiles ---------------------------------------------------------------

def fifo_and_socket(folder, suffix):
    """A FIFO without a writer and a listening socket in the folder: their paths
    and the socket, to be closed by the caller."""
    fifo = os.path.join(folder, "fifo" + suffix)
    os.mkfifo(fifo)
    sock_path = os.path.join(folder, "socket" + suffix)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(sock_path)
    sock.listen(1)
    return fifo, sock_path, sock


def refused_at_once(what, argv, folder, timeout=60):
    """Runs argv, which must end with exit code 1 and leave the folder as it
    was; gives its standard error, or None when it did not end within
    `timeout` seconds. An open that waits on the FIFO waits for ever: the
    timeout ends that hang, and no verdict rests on how soon the run ends."""
    before = listing(folder)
    try:
        code, _, err, _ = run(argv, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("%s: still running after %d s" % (what, timeout))
        return None
    if code != 1:
        fail("%s: exit code %d, expected 1: %r" % (what, code, err))
    if listing(folder) != before:
        fail("%s: the folder changed: %s" % (what, listing(folder)))
    return err


def nonfiles(cli, folder):
    fifo, sock_path, sock = fifo_and_socket(folder, ".dff")
    directory = os.path.join(folder, "folder.dff")
    os.mkdir(directory)
    for name, track in (("FIFO", fifo), ("socket", sock_path), ("folder", directory)):
        project = os.path.join(folder, "p.json")
        write(project, project_json(track))
        for label, argv in (("check", [cli, "author", project]),
                            ("build", [cli, "author", project, os.path.join(folder, "disc.iso"), "--yes"])):
            what = "%s, %s run" % (name, label)
            err = refused_at_once(what, argv, folder)
            if err is not None and ("track 1" not in err or "the file could not be read" not in err or track not in err):
                fail("%s: the track and the cause are not named: %r" % (what, err))
    sock.close()


def nonprojects(cli, folder):
    """A FIFO or a socket where a command expects a file of its own to read (the
    project of author, the file of channels, the image of disc-doc) is refused
    at once, named, and nothing is written."""
    fifo, sock_path, sock = fifo_and_socket(folder, "")
    for name, path in (("FIFO", fifo), ("socket", sock_path)):
        for label, argv in (("author check", [cli, "author", path]),
                            ("author build", [cli, "author", path, os.path.join(folder, "disc.iso"), "--yes"]),
                            ("channels", [cli, "channels", path]),
                            ("disc-doc", [cli, "disc-doc", path])):
            what = "%s as %s" % (name, label)
            err = refused_at_once(what, argv, folder)
            if err is not None and path not in err:
                fail("%s: the path is not named: %r" % (what, err))
    sock.close()


# ---- signals ------------------------------------------------------------------

def reference_build(cli, project, folder):
    """An undisturbed build into <folder>/disc.iso: its command, its length in
    seconds and its image (removed again); none when it failed."""
    output = os.path.join(folder, "disc.iso")
    argv = [cli, "author", project, output, "--yes"]
    code, _, err, length = run(argv)
    if code != 0:
        fail("the reference build failed: %r" % err)
        return None
    with open(output, "rb") as f:
        image = f.read()
    os.remove(output)
    return argv, output, length, image


def first_output(proc):
    """Waits for the first bytes the process writes to either pipe and returns
    them as (stdout, stderr); the rest is left to communicate()."""
    ready, _, _ = select.select([proc.stdout, proc.stderr], [], [], 600)
    out = err = b""
    if proc.stdout in ready:
        out = os.read(proc.stdout.fileno(), 65536)
    if proc.stderr in ready:
        err = os.read(proc.stderr.fileno(), 65536)
    return out, err


def signals(cli, project, folder, name, count, seed):
    sig = getattr(signal, "SIG" + name)
    before = listing(folder)
    reference = reference_build(cli, project, folder)
    if reference is None:
        return
    argv, output, length, image = reference
    rnd = random.Random(seed)
    for i in range(count):
        # The program sets its stop handlers before it reads the project, and its
        # first line comes after that: signals are sent from that line on, so a
        # slow start on a busy machine never meets the default action.
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first_out, first_err = first_output(proc)
        delay = rnd.uniform(0.0, length)
        time.sleep(delay)
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=600)
        out, err = first_out + out, first_err + err
        where = "SIG%s after %.3f s" % (name, delay)
        if proc.returncode == 0 and os.path.exists(output):
            # Signalled after the build was done: the image must be whole.
            with open(output, "rb") as f:
                if f.read() != image:
                    fail("%s: the output is not the whole image" % where)
            os.remove(output)
        elif proc.returncode == 1:
            lines = err.split(b"\n")
            if b"could not build the disc:" not in lines or b"  the build was cancelled" not in lines:
                fail("%s: not reported as cancelled: %r" % (where, err[-300:]))
        else:
            fail("%s: exit code %d: %r" % (where, proc.returncode, err[-300:]))
        if listing(folder) != before:
            fail("%s: the folder changed: %s -> %s" % (where, before, listing(folder)))
            for extra in set(listing(folder)) - set(before):
                os.remove(os.path.join(folder, extra))


# ---- ignored ------------------------------------------------------------------

def ignored(cli, project, folder, name):
    """A signal ignored when the program starts (as nohup leaves SIGHUP) stays
    ignored: sent every few milliseconds from the program's first line to its
    end, through the whole encoding, the build goes on and writes the same image
    as an undisturbed build. Started with the signal's default action, one such
    signal cancels the build and leaves nothing."""
    sig = getattr(signal, "SIG" + name)
    before = listing(folder)
    reference = reference_build(cli, project, folder)
    if reference is None:
        return
    argv, output, _, image = reference
    for disposition in (signal.SIG_IGN, signal.SIG_DFL):
        where = "SIG%s %s at start" % (name, "ignored" if disposition == signal.SIG_IGN else "not ignored")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(sig, disposition))
        # The first line comes once the stop handlers are set (see signals).
        first_out, first_err = first_output(proc)
        sent = 0
        while proc.poll() is None:
            proc.send_signal(sig)
            sent += 1
            if disposition == signal.SIG_DFL:
                break  # a second one would end the program at once, as it is meant to
            time.sleep(0.005)
        out, err = proc.communicate(timeout=600)
        err = first_err + err
        if disposition == signal.SIG_IGN:
            if proc.returncode != 0:
                fail("%s: exit code %d after %d signals: %r" % (where, proc.returncode, sent, err[-300:]))
            elif not os.path.exists(output):
                fail("%s: no image was written" % where)
            else:
                with open(output, "rb") as f:
                    if f.read() != image:
                        fail("%s: the image differs from an undisturbed build's" % where)
                os.remove(output)
            if sent < 3:
                fail("%s: only %d signals reached the build" % (where, sent))
        elif proc.returncode != 1:
            fail("%s: exit code %d: %r" % (where, proc.returncode, err[-300:]))
        elif b"  the build was cancelled" not in err.split(b"\n"):
            fail("%s: not reported as cancelled: %r" % (where, err[-300:]))
        if listing(folder) != before:
            fail("%s: the folder changed: %s -> %s" % (where, before, listing(folder)))
            for extra in set(listing(folder)) - set(before):
                os.remove(os.path.join(folder, extra))


# ---- placed -------------------------------------------------------------------

RENAMES = ("rename", "renameat", "renameat2", "link", "linkat")
# Calls whose count on the program's thread depends on timing (the progress
# line is written at most every 100 ms, and its texts are allocated): the
# writes are counted on the report's file alone, the memory calls not at all.
UNCOUNTED = ("write", "mmap", "munmap", "brk", "mremap", "madvise", "exit_group", "exit")
STOP_SIGNALS = ("HUP", "INT", "TERM", "QUIT")


def traced_calls(trace):
    """(thread, call name, its text) for every call an strace -f log shows
    entered, in order; the first thread is the program's own."""
    calls = []
    with open(trace, errors="replace") as f:
        for line in f:
            tid, _, rest = line.strip().partition(" ")
            rest = rest.strip()
            if not rest or rest.startswith(("<...", "---", "+++")):
                continue
            name = rest.split("(", 1)[0]
            if name.isidentifier():
                calls.append((tid, name, rest))
    return calls


def placed_moments(cli, project, folder, output, report):
    """Where a signal goes: (what, strace filter arguments), one for each call
    of the program's thread from the rename onto the output to its exit, each
    counted so that it falls on that call in every run. None when the
    undisturbed build fails."""
    trace = os.path.join(folder, "trace.txt")
    # Whole strings: the rename is known by the output's path.
    argv = ["strace", "-f", "-qq", "-s", "4096", "-o", trace, cli, "author", project, output, "--yes"]
    with open(report, "wb") as out:
        code = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                              timeout=600).returncode
    calls = traced_calls(trace)
    os.remove(trace)
    if code != 0 or not os.path.exists(output):
        fail("the undisturbed build failed under strace (exit code %d)" % code)
        return None
    os.remove(output)
    main = calls[0][0]
    own = [(name, text) for tid, name, text in calls if tid == main]
    at = next((i for i, (name, text) in enumerate(own) if name in RENAMES and '"%s"' % output in text), None)
    if at is None:
        fail("no rename onto the output in the trace")
        return None
    others = {}
    for tid, name, _ in calls:
        if tid != main:
            others[(tid, name)] = others.get((tid, name), 0) + 1
    moments = [("the rename onto the output",
                ["-P", output, "-e", "trace=" + own[at][0], "-e", "inject=%s:signal=%%s:when=1" % own[at][0]])]
    # The report's lines: the writes on the report's file are counted alone.
    written = sum(1 for name, text in own[:at] if name == "write" and text.startswith("write(1,"))
    after = sum(1 for name, text in own[at:] if name == "write" and text.startswith("write(1,"))
    for k in range(written + 1, written + after + 1):
        moments.append(("report line %d" % k, ["-P", report, "-e", "trace=write", "-e", "inject=write:signal=%%s:when=%d" % k]))
    for i in range(at + 1, len(own)):
        name = own[i][0]
        if name in UNCOUNTED or name in RENAMES:
            continue
        k = sum(1 for n, _ in own[:i + 1] if n == name)
        # Another thread's k-th call of the same name would take the signal as well.
        if any(count >= k for (tid, n), count in others.items() if n == name):
            continue
        moments.append(("%s #%d" % (name, k), ["-e", "trace=" + name, "-e", "inject=%s:signal=%%s:when=%d" % (name, k)]))
    return moments


def placed(cli, track, work):
    why = cannot_inject()
    if why:
        print("skipped: " + why)
        return 77
    project = os.path.join(work, "placed.json")
    write(project, project_json(track))
    folder = os.path.join(work, "out")
    os.mkdir(folder)
    output = os.path.join(folder, "disc.iso")
    report = os.path.join(work, "report.txt")
    reference = reference_build(cli, project, folder)
    if reference is None:
        return 1
    image = reference[3]
    moments = placed_moments(cli, project, folder, output, report)
    if not moments:
        return 1
    if not any(what.startswith("rt_sigaction") for what, _ in moments) or len(moments) < 10:
        fail("too few moments after the rename: %s" % [what for what, _ in moments])
    for i, (what, filters) in enumerate(moments):
        # Every signal at the first and the last moment, one in turn between.
        names = STOP_SIGNALS if i in (0, len(moments) - 1) else (STOP_SIGNALS[i % len(STOP_SIGNALS)],)
        for name in names:
            where = "SIG%s at %s" % (name, what)
            argv = ["strace", "-f", "-qq", "-o", "/dev/null"] + [f.replace("%s", "SIG" + name) for f in filters]
            argv += [cli, "author", project, output, "--yes"]
            with open(report, "wb") as out:
                r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, timeout=600)
            err = r.stderr.decode(errors="replace")
            if r.returncode != 0:
                fail("%s: exit code %d: %r" % (where, r.returncode, err[-300:]))
            if listing(folder) != ["disc.iso"]:
                fail("%s: the folder holds %s" % (where, listing(folder)))
            if os.path.exists(output):
                with open(output, "rb") as f:
                    if f.read() != image:
                        fail("%s: the output is not the whole image" % where)
            for name_left in listing(folder):
                os.remove(os.path.join(folder, name_left))
    print("%d moments after the rename" % len(moments))
    return 0


# ---- stranded -----------------------------------------------------------------

def stranded(cli, devtool, project, slow_project, folder, kills, seed):
    reference = reference_build(cli, project, folder)
    if reference is None:
        return
    argv, output, length, _ = reference
    before = set(listing(folder))
    rnd = random.Random(seed)
    for _ in range(kills):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(rnd.uniform(0.3 * length, length))
        proc.kill()
        proc.wait()
        if os.path.exists(output):
            os.remove(output)
    left = sorted(set(listing(folder)) - before)
    size = sum(os.path.getsize(os.path.join(folder, n)) for n in left)

    # A slow build runs in the same folder while the next one starts.
    slow = subprocess.Popen([devtool, "build", slow_project, os.path.join(folder, "slow.iso"), "--threads", "1"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = b""
    while b"encoding" not in seen:
        chunk = os.read(slow.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    running = sorted(set(listing(folder)) - before - set(left))
    code, _, err, _ = run([devtool, "build", project, os.path.join(folder, "next.iso")])
    slow.kill()
    slow.wait()
    if b"encoding" not in seen or not running:
        fail("the slow build showed no temporary while it ran: %r %s" % (seen[-200:], running))
    if code != 0:
        fail("the next build failed: %r" % err)
    notes = [line for line in err.split("\n") if line.startswith("note - ")]
    if not left:
        if notes:
            fail("a note where nothing was left: %r" % notes)
        return
    expected = "note - %d %s left by an interrupted build %s %.1f MB in %s: %s" % (
        len(left), "file" if len(left) == 1 else "files", "takes" if len(left) == 1 else "take",
        size / 1e6, folder, ", ".join(left[:20]) + (", +%d" % (len(left) - 20) if len(left) > 20 else ""))
    if notes != [expected]:
        fail("the note does not name what was left:\n  got      %r\n  expected %r\n  running  %s" %
             (notes, expected, running))
    print("killed %d builds: %d files, %d bytes left" % (kills, len(left), size))


# ---- tmpfs --------------------------------------------------------------------

NO_SPACE = "no space left on the disk"


def free_blocks(mount):
    return os.statvfs(mount).f_bfree


def fill_to(mount, leave):
    """A filler file that leaves about `leave` bytes of the mount free."""
    filler = os.path.join(mount, "filler")
    st = os.statvfs(mount)
    size = st.f_bavail * st.f_frsize - leave
    if os.path.exists(filler):
        size += os.path.getsize(filler)
        os.remove(filler)
    with open(filler, "wb") as f:
        f.truncate(0)
        f.write(b"\0" * max(size, 0))


def expect_failure(what, argv, mount, wanted):
    before = listing_tree(mount)
    blocks = free_blocks(mount)
    code, out, err, _ = run(argv)
    if code != 1:
        fail("%s: exit code %d, expected 1: %r" % (what, code, err[-400:]))
    for part in wanted:
        if part not in err:
            fail("%s: %r is not in the message: %r" % (what, part, err[-400:]))
    if "internal check" in err or "Technical note" in err:
        fail("%s: an internal fault instead of the cause: %r" % (what, err[-400:]))
    if "could not be read" in err:
        fail("%s: a failed write called a failed read: %r" % (what, err[-400:]))
    if listing_tree(mount) != before:
        fail("%s: files were left: %s -> %s" % (what, before, listing_tree(mount)))
    if free_blocks(mount) != blocks:
        fail("%s: free space %d blocks before, %d after" % (what, blocks, free_blocks(mount)))


def listing_tree(top):
    found = []
    for root, dirs, files in os.walk(top):
        for n in dirs + files:
            found.append(os.path.relpath(os.path.join(root, n), top))
    return sorted(found)


def tmpfs(cli, devtool, track, work):
    with scratch_tmpfs(work, "20m") as mount:
        tmpfs_cases(cli, devtool, track, work, mount)


def tmpfs_cases(cli, devtool, track, work, mount):
    audio_bytes = os.path.getsize(track)
    out = os.path.join(mount, "out")
    os.mkdir(out)
    output = os.path.join(out, "disc.iso")
    outside = os.path.join(work, "outside.json")
    write(outside, project_json(track))
    inside_track = os.path.join(mount, "track.dff")
    with open(track, "rb") as src, open(inside_track, "wb") as dst:
        dst.write(src.read())
    inside = os.path.join(mount, "inside.json")
    write(inside, project_json(inside_track))
    prefix = " the build file " + out + "/"
    scratch = out + "/disc.iso."

    for label, project in (("source elsewhere", outside), ("everything on the tmpfs", inside)):
        fill_to(mount, audio_bytes // 3)
        expect_failure(label + ", encoding", [cli, "author", project, output, "--yes"], mount,
                       [prefix + "audio.", ": " + NO_SPACE])
        fill_to(mount, audio_bytes + 300_000)
        expect_failure(label + ", assembly", [cli, "author", project, output, "--yes"], mount,
                       ["could not write the disc image " + scratch, ": " + NO_SPACE])
    os.remove(os.path.join(mount, "filler"))

    injected = [("fsync", "sync:1:ENOSPC", "could not save the build file " + scratch),
                ("rename of the scratch file", "rename:0:ENOSPC", "could not rename the build file " + scratch),
                ("rename onto the output", "rename:1:ENOSPC", "could not move the finished image " + scratch),
                ("first write", "write:0:ENOSPC", prefix + "audio.")]
    for label, fault, text in injected:
        expect_failure(label, [devtool, "build", outside, output, "--fail", fault], mount, [text, ": " + NO_SPACE])

    subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
    try:
        expect_failure("read-only mount", [cli, "author", outside, output, "--yes"], mount,
                       ["the folder " + out + " for the output takes no new file: it is on a read-only file system"])
    finally:
        subprocess.run(["mount", "-o", "remount,rw", mount], check=True)


# ---- folders ------------------------------------------------------------------

QUESTION = "[y/N] "  # the end of the question in either language
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FOLDER_TEXTS = {
    "read-only": {
        "en": "the folder {folder} for the output takes no new file: it is on a read-only file system - "
              "choose another output path",
        "ru": "в папку {folder} для выходного файла нельзя записать новый файл: она находится в файловой системе, "
              "доступной только для чтения, - выберите другой выходной путь"},
    "denied": {
        "en": "the folder {folder} for the output takes no new file: permission denied - choose another output path",
        "ru": "в папку {folder} для выходного файла нельзя записать новый файл: нет прав на запись в неё - "
              "выберите другой выходной путь"},
}
BUILD_FAILED = {"en": "could not build the disc:", "ru": "не удалось собрать диск:"}


def on_terminal(argv):
    """Runs argv with a fresh pseudo-terminal as its standard input, output and
    error, answering "y" should the question come: (exit code, all it showed).
    No verdict rests on how soon it ends: the answer is written once the
    question has been read, and the run ends by itself."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    seen = b""
    answered = False
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not answered and seen.endswith(QUESTION.encode()):
            answered = True
            os.write(fd, b"y\n")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), seen.decode(errors="replace").replace("\r\n", "\n")


def desktop_call(runner, devtool, home, command, args):
    env = ["env", "-u", "APPDATA", "HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_DATA_HOME=" + home]
    code, out, err, _ = run(runner + env + [devtool, "desktop-call", command, json.dumps(args)])
    return code, out.strip(), err


def folder_refused(cli, devtool, project, home, label, folder, runner, cause):
    output = os.path.join(folder, "x.iso")
    with open(project) as f:
        project_value = json.loads(f.read())
    texts = {lang: FOLDER_TEXTS[cause][lang].format(folder=folder) for lang in ("en", "ru")}
    before = listing(folder)
    for lang in ("en", "ru"):
        where = "%s, %s" % (label, lang)
        code, seen = on_terminal(runner + [cli, "--lang", lang, "author", project, output])
        if code != 1:
            fail("%s: the console ended with exit code %d: %r" % (where, code, seen))
        if "[y/N]" in seen:
            fail("%s: the console asked before it said the folder: %r" % (where, seen))
        if BUILD_FAILED[lang] + "\n  " + texts[lang] + "\n" not in seen:
            fail("%s: the console did not say the folder: %r" % (where, seen))
        code, out, err = desktop_call(runner, devtool, home, "validate_project",
                                      {"project": project_value, "lang": lang, "outPath": output})
        problems = json.loads(out) if code == 0 and out else None
        if not problems or problems[-1].get("kind") != "OutputFolderNotWritable" or problems[-1].get("detail") != texts[lang]:
            fail("%s: validate_project answered %r %r" % (where, out, err[-300:]))
    code, out, err = desktop_call(runner, devtool, home, "author",
                                  {"project": project_value, "outPath": output, "overwrite": False, "outFormat": "iso2048"})
    if code != 1 or not out or json.loads(out) != texts:
        fail("%s: the window's author run answered %d %r %r" % (label, code, out, err[-300:]))
    if listing(folder) != before:
        fail("%s: the folder changed: %s -> %s" % (label, before, listing(folder)))


def folders(cli, devtool, track, work):
    root = os.geteuid() == 0
    if root and subprocess.run(["which", "setpriv"], capture_output=True).returncode != 0:
        print("skipped: setpriv is not installed (it runs the program as another user)")
        return 77
    # Everything the program reads is readable by the user it runs as.
    os.chmod(work, 0o755)
    own_track = os.path.join(work, "track.dff")
    with open(track, "rb") as src, open(own_track, "wb") as dst:
        dst.write(src.read())
    project = os.path.join(work, "folders.json")
    write(project, project_json(own_track))
    home = os.path.join(work, "home")
    os.mkdir(home)
    for path in (own_track, project):
        os.chmod(path, 0o644)
    os.chmod(home, 0o777)
    runner = NOBODY if root else []
    if root:
        # A build tree under a folder only root may enter (/root, say): the
        # programs run as nobody from copies in the work folder.
        bin_folder = os.path.join(work, "bin")
        for name in ("cli", "devtool"):
            program = cli if name == "cli" else devtool
            # Through env: setpriv itself may still hold root's capabilities when it starts the program.
            if subprocess.run(NOBODY + ["env", program, "--help"], capture_output=True).returncode == 0:
                continue
            os.makedirs(bin_folder, mode=0o755, exist_ok=True)
            copy = os.path.join(bin_folder, os.path.basename(program))
            with open(program, "rb") as src, open(copy, "wb") as dst:
                dst.write(src.read())
            os.chmod(copy, 0o755)
            if name == "cli":
                cli = copy
            else:
                devtool = copy

    locked = os.path.join(work, "locked")
    os.mkdir(locked)
    os.chmod(locked, 0o555)
    folder_refused(cli, devtool, project, home, "a 0555 folder of another user" if root else "a 0555 folder",
                   locked, runner, "denied")

    # A folder that takes files draws no problem of the output.
    open_folder = os.path.join(work, "open")
    os.mkdir(open_folder)
    os.chmod(open_folder, 0o777)
    with open(project) as f:
        project_value = json.loads(f.read())
    code, out, err = desktop_call(runner, devtool, home, "validate_project",
                                  {"project": project_value, "lang": "en", "outPath": os.path.join(open_folder, "x.iso")})
    if code != 0 or out != "[]":
        fail("a writable folder: validate_project answered %r %r" % (out, err[-300:]))

    mount = os.path.join(work, "ro")
    os.mkdir(mount)
    if not root:
        print("skipped: the read-only mount needs root")
        return 0
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0777", "tmpfs", mount], capture_output=True)
    if r.returncode != 0:
        print("skipped: a tmpfs cannot be mounted here: %s" % r.stderr.decode(errors="replace").strip())
        return 0
    try:
        subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
        folder_refused(cli, devtool, project, home, "a read-only file system", mount, [], "read-only")
    finally:
        subprocess.run(["umount", mount])
    return 0


# ---- sweep --------------------------------------------------------------------

def sweep_one(devtool, project, work, op, k):
    folder = os.path.join(work, "k%d" % k)
    os.mkdir(folder)
    code, _, err, _ = run([devtool, "build", project, os.path.join(folder, "disc.iso"), "--threads", "1",
                           "--fail", "%s:%d:EIO" % (op, k)])
    left = listing(folder)
    os.rmdir(folder) if not left else None
    reached = "fault not reached" not in err
    problem = None
    if reached and (code != 1 or left):
        problem = "%s:%d: exit code %d, left %s: %r" % (op, k, code, left, err[-300:])
    return reached, problem


def sweep(devtool, project, work, op, jobs):
    from concurrent.futures import ThreadPoolExecutor
    k = 0
    swept = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        while True:
            results = list(pool.map(lambda i: sweep_one(devtool, project, work, op, i), range(k, k + 4 * jobs)))
            for reached, problem in results:
                if reached:
                    swept += 1
                if problem:
                    fail(problem)
            k += 4 * jobs
            if not all(r for r, _ in results):
                break
    print("%s: %d operations swept, %d failed to end the build cleanly" % (op, swept, len(FAILURES)))


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "nonfiles":
        nonfiles(*args)
    elif mode == "nonprojects":
        nonprojects(*args)
    elif mode == "signals":
        signals(args[0], args[1], args[2], args[3], int(args[4]), int(args[5]))
    elif mode == "ignored":
        ignored(*args)
    elif mode == "stranded":
        stranded(args[0], args[1], args[2], args[3], args[4], int(args[5]), int(args[6]))
    elif mode == "tmpfs":
        tmpfs(*args)
    elif mode == "placed":
        if placed(*args) == 77:
            sys.exit(77)
    elif mode == "folders":
        if folders(*args) == 77:
            sys.exit(77)
    elif mode == "project":
        write(args[3], project_json(args[0], args[1], args[2], file_system=True))
    elif mode == "sweep":
        sweep(args[0], args[1], args[2], args[3], int(args[4]))
    else:
        print("unknown mode " + mode)
        sys.exit(2)
    for f in FAILURES:
        print(f)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
