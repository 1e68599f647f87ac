#!/usr/bin/env python3
"""A build stopped from outside while it encodes, judged from outside.

Usage: author_interrupt_check.py <velnomar-cli> <project.json> <output.iso> <sigint|truncate> [file]

Starts "author <project> <output> --yes", waits until the progress line says
"encoding", then either sends SIGINT or truncates [file] (a source of the
project) to half its length. The run must end with exit code 1 and one clear
message on a fresh line: "the build was cancelled" for SIGINT, any reason for
the truncated source. The folder of the output must hold afterwards exactly
what it held before (no image, no temporary file). Prints what went wrong and
exits 1.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    cli, project, output, mode = sys.argv[1:5]
    folder = os.path.dirname(os.path.abspath(output))
    before = sorted(os.listdir(folder))
    proc = subprocess.Popen([cli, "author", project, output, "--yes"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    err = b""
    deadline = time.monotonic() + 600
    while b"encoding" not in err and time.monotonic() < deadline:
        chunk = os.read(proc.stderr.fileno(), 256)
        if not chunk:
            break
        err += chunk
    failures = []
    if b"encoding" not in err:
        failures.append("no encoding progress seen: %r" % err)
    elif mode == "sigint":
        proc.send_signal(signal.SIGINT)
    else:
        source = sys.argv[5]
        with open(source, "r+b") as f:
            f.truncate(os.path.getsize(source) // 2)
    out, rest = proc.communicate(timeout=600)
    err += rest
    if proc.returncode != 1:
        failures.append("exit code %d, expected 1" % proc.returncode)
    tail = err[err.rfind(b"\r"):] if b"\r" in err else err
    lines = tail.split(b"\n")
    # The progress line is ended before the error: "\r<progress>\n" + the error lines.
    if len(lines) < 3 or lines[1] != b"could not build the disc:" or not lines[2].startswith(b"  "):
        failures.append("the error is not on a fresh line after the progress: %r" % tail)
    elif mode == "sigint" and lines[2] != b"  the build was cancelled":
        failures.append("not cancelled: %r" % lines[2])
    if b"disc built" in out:
        failures.append("reported success: %r" % out)
    after = sorted(os.listdir(folder))
    if after != before:
        failures.append("the folder changed: %s -> %s" % (before, after))
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
