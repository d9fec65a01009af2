#!/usr/bin/env python3
"""Start-to-READY timing and idle memory of the service binary.

  startup_probe.py ready BINARY refused|silent RUNS   -> "ms=<m1>,<m2>,..."
  startup_probe.py rss BINARY SECONDS                 -> "rss_kb=<n> threads=<n>"

Each run gets a fresh runtime directory. The product service address is either
a closed loopback port (refused) or a loopback listener that accepts and never
answers (silent). Every wait is bounded; every process started here is ended.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from loopback import closed_port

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


def start_service(binary, base_api):
    runtime = tempfile.mkdtemp(prefix="tarnel-bench-rt-")
    t0 = time.perf_counter()
    proc = subprocess.Popen([binary, "--runtime_path", runtime, "--base_api", base_api],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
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


def stop_service(proc, runtime):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    proc.stdout.close()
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


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "ready":
        sys.exit(ready(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    if len(sys.argv) == 4 and sys.argv[1] == "rss":
        sys.exit(rss(sys.argv[2], float(sys.argv[3])))
    sys.stderr.write(__doc__)
    sys.exit(2)
