"""A tmpfs of a given size for the checks that fill a disk: mounted in a work
folder for the life of a `with` block and unmounted after it. Mounting needs
root; where it cannot be done the check is skipped (exit code 77 with the
reason)."""
import contextlib
import os
import subprocess
import sys


@contextlib.contextmanager
def scratch_tmpfs(work, size):
    if os.geteuid() != 0:
        print("skipped: mounting a tmpfs needs root")
        sys.exit(77)
    mount = os.path.join(work, "mnt")
    os.mkdir(mount)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mount], capture_output=True)
    if r.returncode != 0:
        print("skipped: a tmpfs cannot be mounted here: %s" % r.stderr.decode(errors="replace").strip())
        sys.exit(77)
    try:
        yield mount
    finally:
        subprocess.run(["umount", mount])
