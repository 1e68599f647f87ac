"""Times velnomar-window-probe under an Xvfb of its own (see desktop_window.sh)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

probe = sys.argv[1]


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as r:
        number = r.readline().strip()
    return xvfb, ":" + number


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


xvfb, display = start_xvfb()
appdata = tempfile.mkdtemp()
env = dict(os.environ, DISPLAY=display, APPDATA=appdata, WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1",
           GSETTINGS_BACKEND="memory")
env.pop("WAYLAND_DISPLAY", None)
env.pop("GDK_SCALE", None)


def start():
    p = subprocess.Popen([probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
    return p


try:
    starts = []
    for _ in range(5):
        t0 = time.perf_counter()
        p = start()
        line = p.stdout.readline().strip()
        starts.append(time.perf_counter() - t0)
        assert line == "ready", line
        p.stdin.write("quit\n")
        p.stdin.flush()
        p.wait(timeout=30)
    print(f"start to ready: median {statistics.median(starts) * 1000:.0f} ms "
          f"(of {', '.join(f'{s * 1000:.0f}' for s in starts)} ms; goal <= 2000 ms)")

    p = start()
    assert p.stdout.readline().strip() == "ready"

    def call():
        t0 = time.perf_counter()
        p.stdin.write("call backend_info {}\n")
        p.stdin.flush()
        line = p.stdout.readline()
        assert line.startswith('answer backend_info {"app":"velnomar",'), line
        return time.perf_counter() - t0

    for _ in range(100):
        call()
    rss_100 = rss_kib(p.pid)
    times = sorted(call() for _ in range(1000))
    print(f"backend_info round trip from the page, 1000 calls: median {statistics.median(times) * 1000:.2f} ms, "
          f"p99 {times[989] * 1000:.2f} ms (goal: median <= 2 ms, p99 <= 10 ms)")
    for _ in range(10_000 - 1100):
        call()
    rss_10000 = rss_kib(p.pid)
    print(f"program RSS after 100 calls {rss_100 / 1024:.1f} MiB, after 10,000 calls {rss_10000 / 1024:.1f} MiB "
          f"(difference {(rss_10000 - rss_100) / 1024:+.1f} MiB; goal within 5 MiB)")
    p.stdin.write("quit\n")
    p.stdin.flush()
    p.wait(timeout=30)
finally:
    xvfb.terminate()
    xvfb.wait()
    subprocess.run(["rm", "-rf", appdata])
