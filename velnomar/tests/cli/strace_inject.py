"""Whether strace can deliver a signal at a chosen system call of a program
here, for the checks that stop a program at an exact moment rather than after
a time."""
import subprocess


def cannot_inject():
    """Why strace cannot deliver a signal at a chosen system call here; None when it can."""
    try:
        r = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    except FileNotFoundError:
        return "strace is not installed (scripts/setup.sh installs it)"
    if r.returncode != 0:
        return "strace cannot trace a program here: %s" % r.stderr.decode(errors="replace").strip()
    return None
