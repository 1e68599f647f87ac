#!/usr/bin/env python3
"""The author question under a pseudo-terminal, judged from outside.

Usage: author_pty_check.py <velnomar-cli> <project.json> <folder>

For each answer the program runs on a fresh pseudo-terminal (standard input,
output and error) with an output path in <folder>: the question must appear;
"n" and an empty line must cancel (exit 0, no file); " ДА " and "YES" must
build (exit 0, the image is there). Prints what went wrong and exits 1.
"""
import os
import pty
import select
import sys
import time

QUESTION = b"build this disc? [y/N] "
CANCELLED = b"cancelled - nothing was written"
BUILT = b"disc built and self-validated"


def run(cli, project, output, answer):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(cli, [cli, "author", project, output])
    seen = b""
    asked = False
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not asked and seen.endswith(QUESTION):
            asked = True
            os.write(fd, answer.encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return asked, os.waitstatus_to_exitcode(status), seen


def main():
    cli, project, folder = sys.argv[1:4]
    failures = []
    for i, (answer, builds) in enumerate([("n", False), ("", False), (" ДА ", True), ("YES", True)]):
        output = os.path.join(folder, "disc%d.iso" % i)
        asked, code, seen = run(cli, project, output, answer)
        name = repr(answer)
        if not asked:
            failures.append("%s: the question did not appear: %r" % (name, seen))
            continue
        if builds:
            if code != 0 or BUILT not in seen or not os.path.isfile(output):
                failures.append("%s: expected a build, got exit %d: %r" % (name, code, seen))
            elif CANCELLED in seen:
                failures.append("%s: built but also said cancelled" % name)
        else:
            if code != 0 or CANCELLED not in seen or os.path.exists(output):
                failures.append("%s: expected a cancel, got exit %d: %r" % (name, code, seen))
    leftovers = [n for n in os.listdir(folder) if n.endswith(".partial") or n.endswith(".build-temp")]
    if leftovers:
        failures.append("temporary files left: %s" % leftovers)
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
