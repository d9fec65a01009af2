#!/usr/bin/env python3
"""What is on disk answers while the version-metadata host stalls, through the
service binary.

  stalled_meta.py BINARY [RUNS]

One loopback host serves everything the service fetches (the game version
manifest, the generated vanilla version of launch_install.py, its LWJGL
group, asset index and files) without any cache header (no ETag,
Last-Modified or Cache-Control), and can turn silent: it accepts connections,
reads the requests and never answers, as a captive portal or a filtering
proxy does. Each of RUNS runs (3 by default), on a fresh runtime with one
instance whose Java is a fake script:

  1. the host answers: the service installs the game (a first launch);
  2. restart, the host answers: the first details of the instance, later
     details, and Play to the game's start (the references);
  3. restart, the host silent: the same figures;
  4. a fresh runtime (nothing stored) with a never-prepared instance, the host
     silent: its first details.

Targets (medians of the runs): with the host silent, the first details within
600 ms and later ones (the slowest of 5) within 50 ms; Play within the
normal launch time (2.) plus 600 ms; the never-prepared instance's details
within 600 ms. Every process started here is ended.
"""
import http.server
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

from launch_install import FAKE_JAVA, OTHER_HOSTS, RELEASE, TIME, Fail, Service, end_game, generate, launch, \
    show_logs, wait_state, write_instance
from loopback import closed_port
from results import result

LATER_CALLS = 5
MANIFEST = {"latest": {"release": RELEASE, "snapshot": RELEASE},
            "versions": [{"id": RELEASE, "type": "release", "url": "unused", "time": TIME, "releaseTime": TIME,
                          "sha1": "0" * 40, "complianceLevel": 1, "javaProfile": "java-runtime-gamma"}]}
PROFILE = "__vxl_system_java_profile__gamma"


class Host:
    """Serves WWW on loopback without cache headers; `silent` holds every
    request unanswered until it is cleared or the host stops."""

    def __init__(self, www):
        host = self
        self.answering = threading.Event()
        self.answering.set()
        self.stopping = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=www, **kwargs)

            def do_GET(self):
                while not host.answering.wait(0.1):
                    if host.stopping.is_set():
                        self.close_connection = True
                        return
                super().do_GET()

            def send_header(self, keyword, value):
                if keyword.lower() != "last-modified":
                    super().send_header(keyword, value)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A request held while silent is answered after its client has gone.
                if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                    super().handle_error(request, client_address)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def silent(self, on):
        if on:
            self.answering.clear()
        else:
            self.answering.set()

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


def details(svc, conn):
    """(ms, the required Java profile) of the details of instance 1."""
    t0 = time.monotonic()
    data = svc.call(conn, "query", "instance.getInstanceDetails", 1)
    return (time.monotonic() - t0) * 1000, data.get("requiredJavaProfile")


def play(svc, conn, runtime):
    """ms from Play to the game's own start; the game is then ended."""
    _, ms = launch(svc, conn, 1, os.path.join(runtime, "game.started"))
    wait_state(svc, conn, 1, "Running")
    svc.call(conn, "mutation", "test.killInstance", 1)
    wait_state(svc, conn, 1, "Inactive")
    return ms


def runtime_with_instance(work, name):
    runtime = os.path.join(work, name)
    os.makedirs(runtime)
    java = os.path.join(runtime, "fake-java")
    with open(java, "w") as f:
        f.write(FAKE_JAVA.replace("{dir}", runtime))
    os.chmod(java, 0o755)
    write_instance(runtime, java)
    return runtime


def with_service(binary, runtime, env, closed, body):
    svc = Service(binary, runtime, env, closed)
    conn = svc.connection()
    try:
        wait_state(svc, conn, 1, "Inactive")
        return body(svc, conn)
    except Fail:
        svc.stop()
        show_logs(runtime)
        raise
    finally:
        conn.close()
        svc.stop()
        end_game(runtime)


def restart_figures(svc, conn, runtime):
    first, profile = details(svc, conn)
    later = [details(svc, conn) for _ in range(LATER_CALLS)]
    if profile != PROFILE or any(p != PROFILE for _, p in later):
        raise Fail(f"the details lost the stored manifest's Java profile: {profile}, {[p for _, p in later]}")
    return {"first": first, "later": max(ms for ms, _ in later), "play": play(svc, conn, runtime)}


def one_run(binary, host, env, closed, work, n):
    runtime = runtime_with_instance(work, f"runtime-{n}")
    host.silent(False)
    with_service(binary, runtime, env, closed, lambda svc, conn: play(svc, conn, runtime))  # the install
    healthy = with_service(binary, runtime, env, closed, lambda svc, conn: restart_figures(svc, conn, runtime))
    host.silent(True)
    silent = with_service(binary, runtime, env, closed, lambda svc, conn: restart_figures(svc, conn, runtime))
    fresh = runtime_with_instance(work, f"fresh-{n}")
    unprepared, profile = with_service(binary, fresh, env, closed, details)
    if profile is not None:
        raise Fail(f"a never-prepared instance on a silent host has the Java profile {profile}")
    shutil.rmtree(runtime, ignore_errors=True)
    shutil.rmtree(fresh, ignore_errors=True)
    return healthy, silent, unprepared


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="tarnel-stalled-meta-")
    host = None
    try:
        www = os.path.join(work, "www")
        host = Host(www)
        generate(www, os.path.join(work, "lists"), host.base)
        with open(os.path.join(www, "meta/minecraft/v2/manifest.json"), "w") as f:
            json.dump(MANIFEST, f)
        closed = f"http://127.0.0.1:{closed_port()}"
        env = dict(os.environ, TARNEL_TEST_PROCEDURES="1", TARNEL_VXL_META_BASE=f"{host.base}/meta/",
                   TARNEL_MC_ASSETS_BASE=f"{host.base}/objects/")
        for name in OTHER_HOSTS:
            env[f"TARNEL_{name}"] = closed
        healthy, silent, unprepared = [], [], []
        for n in range(runs):
            h, s, u = one_run(binary, host, env, closed, work, n)
            print(f"run {n + 1}: host answering: details {h['first']:.1f} ms then {h['later']:.1f} ms, Play "
                  f"{h['play']:.0f} ms; host silent: details {s['first']:.1f} ms then {s['later']:.1f} ms, Play "
                  f"{s['play']:.0f} ms; never prepared, nothing stored: details {u:.1f} ms", file=sys.stderr)
            healthy.append(h)
            silent.append(s)
            unprepared.append(u)
    except Fail as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    finally:
        if host:
            host.silent(False)
            host.stop()
        shutil.rmtree(work, ignore_errors=True)

    med = lambda rows, key: statistics.median(r[key] for r in rows)
    print()
    print(f"After a restart, median of {runs} runs (later details: the slowest of {LATER_CALLS} calls)")
    print(f"{'figure':<40} {'host silent':>12} {'answering':>10} {'target':>14}")
    print(f"{'details, first call':<40} {med(silent, 'first'):>10.1f}ms {med(healthy, 'first'):>8.1f}ms "
          f"{'<= 600 ms':>14}")
    print(f"{'details, later calls':<40} {med(silent, 'later'):>10.1f}ms {med(healthy, 'later'):>8.1f}ms "
          f"{'<= 50 ms':>14}")
    print(f"{'Play to the game start':<40} {med(silent, 'play'):>10.0f}ms {med(healthy, 'play'):>8.0f}ms "
          f"{'<= ref + 600':>14}")
    print(f"{'details, never prepared, nothing stored':<40} {statistics.median(unprepared):>10.1f}ms {'-':>10} "
          f"{'<= 600 ms':>14}")
    print()
    print(result("stalled_details_first", med(silent, "first"), med(healthy, "first"), "ms", "<=600"))
    print(result("stalled_details_later", med(silent, "later"), med(healthy, "later"), "ms", "<=50"))
    print(result("stalled_play", med(silent, "play"), med(healthy, "play"), "ms", "<=ref+600"))
    print(result("stalled_details_unprepared", statistics.median(unprepared), None, "ms", "<=600"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
