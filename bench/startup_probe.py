#!/usr/bin/env python3
"""Start-to-READY timing and idle memory of the service binary.

  startup_probe.py ready BINARY refused|silent RUNS   -> "ms=<m1>,<m2>,..."
  startup_probe.py rss BINARY SECONDS                 -> "rss_kb=<n> threads=<n>"
  startup_probe.py java BINARY RUNS                   -> RESULT lines (see java_starts)

Each run gets a fresh runtime directory. The product service address is either
a closed loopback port (refused) or a loopback listener that accepts and never
answers (silent). Every wait is bounded; every process started here is ended.
"""
import os
import select
import statistics
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from loopback import closed_port
from results import failed, result

READY_PREFIX = b"_STATUS_:READY|"
READY_TIMEOUT_S = 15.0


class SilentListener:
    """Accepts connections on loopback, holds them open, never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        deadline = time.monotonic() + 600
        while not self.stop and time.monotonic() < deadline:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)
            except socket.timeout:
                continue
            except OSError:
                break

    def close(self):
        self.stop = True
        self.thread.join(2)
        for c in self.held:
            c.close()
        self.sock.close()


def start_service(binary, base_api, runtime=None, hidden=None, empty=None):
    """Starts the service (on a fresh runtime directory unless given); with
    `hidden` (a list), in a mount namespace of its own where those directories
    are covered by the empty directory `empty`."""
    runtime = runtime or tempfile.mkdtemp(prefix="tarnel-bench-rt-")
    cmd = [binary, "--runtime_path", runtime, "--base_api", base_api]
    if hidden is not None:
        script = 'e="$1"; shift; while [ "$1" != -- ]; do mount --bind "$e" "$1" || exit 97; shift; done; shift; exec "$@"'
        cmd = ["unshare", "--mount", "sh", "-c", script, "sh", empty, *hidden, "--", *cmd]
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    pending = b""
    deadline = time.monotonic() + READY_TIMEOUT_S
    ready_ms = None
    while ready_ms is None and time.monotonic() < deadline:
        r, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not r:
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        for line in pending.split(b"\n")[:-1]:
            if line.startswith(READY_PREFIX):
                ready_ms = (time.perf_counter() - t0) * 1000.0
                break
        pending = pending[pending.rfind(b"\n") + 1:]
    return proc, runtime, ready_ms


def stop_service(proc, runtime, keep=False):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    proc.stdout.close()
    if not keep:
        shutil.rmtree(runtime, ignore_errors=True)


def ready(binary, mode, runs):
    listener = SilentListener() if mode == "silent" else None
    base_api = "http://127.0.0.1:%d" % (listener.port if listener else closed_port())
    times = []
    try:
        for _ in range(runs):
            proc, runtime, ms = start_service(binary, base_api)
            stop_service(proc, runtime)
            if ms is None:
                print("error=no READY line within %.0f s" % READY_TIMEOUT_S)
                return 1
            times.append(ms)
    finally:
        if listener:
            listener.close()
    print("ms=" + ",".join("%.1f" % t for t in times))
    return 0


def rss(binary, seconds):
    proc, runtime, ms = start_service(binary, "http://127.0.0.1:%d" % closed_port())
    try:
        if ms is None:
            print("error=no READY line")
            return 1
        time.sleep(seconds)
        fields = {}
        with open("/proc/%d/status" % proc.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.split()[0] if value.split() else ""
        print("rss_kb=%s threads=%s" % (fields.get("VmRSS", "?"), fields.get("Threads", "?")))
        return 0
    finally:
        stop_service(proc, runtime)


JVM_DIR = "/usr/lib/jvm"


def java_home():
    """The home of the `java` on the search path, or None."""
    java = shutil.which("java")
    if not java:
        return None
    return os.path.dirname(os.path.dirname(os.path.realpath(java)))


def probe_ms(java, class_dir, runs):
    """Median wall time of the probe run directly: java -cp DIR JavaCheck."""
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run([java, "-cp", class_dir, "JavaCheck"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=60, check=True)
        times.append((time.perf_counter() - t0) * 1000.0)
    return statistics.median(times)


def java_starts(binary, runs):
    """Exec to READY with the JDK of the search path as the machine's only Java
    (the other installations under /usr/lib/jvm hidden), first starts (fresh
    runtime directory) and later starts (the same directory again, binaries
    unchanged), next to the same starts with no Java at all (/usr/lib/jvm
    hidden, so /usr/bin/java leads nowhere). Reference of a first start: the
    empty first start plus the probe run directly; of a later start: the empty
    later start. Needs root for the mount namespace."""
    home = java_home()
    if not home or not os.path.isdir(JVM_DIR) or not os.path.realpath(home).startswith(JVM_DIR + "/"):
        return [failed(n, "no JDK under /usr/lib/jvm on the search path") for n in ("java_start_first", "java_start_later")]
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return [failed(n, "needs root and unshare") for n in ("java_start_first", "java_start_later")]
    others = [os.path.join(JVM_DIR, e) for e in sorted(os.listdir(JVM_DIR))
              if os.path.isdir(os.path.join(JVM_DIR, e)) and not os.path.islink(os.path.join(JVM_DIR, e))
              and os.path.realpath(os.path.join(JVM_DIR, e)) != os.path.realpath(home)]
    base_api = "http://127.0.0.1:%d" % closed_port()
    empty = tempfile.mkdtemp(prefix="tarnel-bench-empty-")
    figures = {}

    def starts(name, hidden):
        first, later = [], []
        for i in range(runs):
            proc, runtime, ms = start_service(binary, base_api, hidden=hidden, empty=empty)
            stop_service(proc, runtime, keep=True)
            if ms is None:
                raise RuntimeError("no READY line (%s, first start)" % name)
            first.append(ms)
            proc, _, ms = start_service(binary, base_api, runtime=runtime, hidden=hidden, empty=empty)
            # The last runtime directory of the JDK's starts holds the probe class.
            stop_service(proc, runtime, keep=name == "one" and i == runs - 1)
            if ms is None:
                raise RuntimeError("no READY line (%s, later start)" % name)
            later.append(ms)
        figures[name] = (statistics.median(first), statistics.median(later), runtime)
        sys.stderr.write("%s: first %s ms, later %s ms\n" % (name, ",".join("%.0f" % t for t in first),
                                                               ",".join("%.0f" % t for t in later)))

    try:
        starts("empty", [JVM_DIR])
        starts("one", others)
        class_dir = os.path.join(figures["one"][2], "java_check")
        probe = probe_ms(os.path.join(home, "bin", "java"), class_dir, max(3, runs))
    except (RuntimeError, subprocess.SubprocessError) as e:
        return [failed(n, str(e)) for n in ("java_start_first", "java_start_later")]
    finally:
        if "one" in figures:
            shutil.rmtree(figures["one"][2], ignore_errors=True)
        os.rmdir(empty)
    empty_first, empty_later, _ = figures["empty"]
    one_first, one_later, _ = figures["one"]
    sys.stderr.write("probe alone %.1f ms; JDK %s; hidden: %s\n" % (probe, home, " ".join(others) or "-"))
    return [result("java_start_first", one_first, empty_first + probe, "ms", "<=1.2x"),
            result("java_start_later", one_later, empty_later, "ms", "<=1.3x"),
            result("java_start_empty", empty_first, None, "ms", "-"),
            result("java_probe_alone", probe, None, "ms", "-")]


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "java":
        print("\n".join(java_starts(sys.argv[2], int(sys.argv[3]))))
        sys.exit(0)
    if len(sys.argv) == 5 and sys.argv[1] == "ready":
        sys.exit(ready(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    if len(sys.argv) == 4 and sys.argv[1] == "rss":
        sys.exit(rss(sys.argv[2], float(sys.argv[3])))
    sys.stderr.write(__doc__)
    sys.exit(2)
