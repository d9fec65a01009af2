#!/usr/bin/env python3
"""Install-and-launch benchmark of the service binary (driven by launch_install.sh).

  launch_install.py gen WWW LISTS BASE_URL
      Writes a vanilla game version generated with a fixed seed under WWW (served
      at BASE_URL): ~100 library jars, a client jar, a logging file, an LWJGL
      group, an asset index of 4,000 objects, the metadata documents. LISTS gets
      files.tsv (url, runtime-relative target, size; one row per file the first
      launch fetches, documents included with an empty target) and fetch.curl
      (a curl config fetching the same URLs).

  launch_install.py run BINARY WWW LISTS BASE_URL ACCESS_LOG RUNS
      RUNS times: a fresh runtime folder with one instance whose Java is a fake
      script, the service started on it, a first launch (echo probed every 10 ms
      meanwhile), curl fetching the same set, a second launch next to a stat pass
      over the installed files. Prints the table.

Every wait is bounded; every process started here is ended.
"""
import hashlib
import http.client
import io
import json
import os
import platform
import random
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

from disk import settle
from loopback import closed_port
from results import result

SEED = 20261216
KIB = 1 << 10
MIB = 1 << 20
RELEASE = "1.20.1"
LWJGL = "3.3.1"
TIME = "2023-06-12T13:25:51+00:00"
READY_PREFIX = b"_STATUS_:READY|"
# The service resolves rules and natives for the system it runs on.
ON_MACOS = platform.system() == "Darwin"


# ---------------------------------------------------------------- generation

def zip_bytes(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2023, 6, 12, 13, 25, 50))
            z.writestr(info, data)
    return buf.getvalue()


class Host:
    """Files written under the web root, with the list of what a launch fetches."""

    def __init__(self, www, base):
        self.www, self.base = www, base.rstrip("/") + "/"
        self.rows = []  # (url, target or "", size)

    def put(self, rel, data):
        path = os.path.join(self.www, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return self.base + rel

    def file(self, rel, data, target, path_member=None):
        url = self.put(rel, data)
        self.rows.append((url, target, len(data)))
        d = {"sha1": hashlib.sha1(data).hexdigest(), "size": len(data), "url": url}
        if path_member is not None:
            d["path"] = path_member
        return d

    def document(self, rel, doc):
        data = json.dumps(doc, separators=(",", ":")).encode()
        self.rows.append((self.put(rel, data), "", len(data)))
        return data


def jar_size(rng):
    return max(2 * KIB, min(3 * MIB, int(rng.lognormvariate(11.3, 1.2))))  # median ~80 KiB


def asset_size(rng):
    return max(64, min(400 * KIB, int(rng.lognormvariate(8.6, 1.5))))  # median ~5 KiB


def library(host, rng, i):
    """Library i: shape i % 5 (plain, not on macOS, old-style natives, Linux only, macOS only).
    The service resolves rules for its own system: on x86-64 macOS shapes 0, 2 and 4 give
    one download each, on Linux shapes 0 to 3."""
    group = f"com.example.g{i % 17}"
    artifact = f"lib{i}"
    version = f"{1 + i % 4}.{i % 10}.0"
    folder = f"com/example/g{i % 17}/{artifact}/{version}"
    shape = i % 5

    def dl(file, data, fetched):
        rel = f"{folder}/{file}"
        if fetched:
            return host.file(f"files/{rel}", data, f"libraries/{rel}", rel)
        url = host.put(f"files/{rel}", data)
        return {"path": rel, "sha1": hashlib.sha1(data).hexdigest(), "size": len(data), "url": url}

    lib = {"name": f"{group}:{artifact}:{version}"}
    if shape == 2:
        lib["name"] += ":natives"
        native = zip_bytes([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                            (f"lib{artifact}.dylib", rng.randbytes(jar_size(rng) // 4))])
        native_linux = zip_bytes([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                                  (f"lib{artifact}.so", rng.randbytes(4 * KIB))])
        lib["natives"] = {"osx": "natives-macos", "linux": "natives-linux", "windows": "natives-windows-${arch}"}
        lib["downloads"] = {"classifiers": {
            "natives-macos": dl(f"{artifact}-{version}-natives-macos.jar", native, ON_MACOS),
            "natives-linux": dl(f"{artifact}-{version}-natives-linux.jar", native_linux, not ON_MACOS),
            "natives-windows-64": dl(f"{artifact}-{version}-natives-windows-64.jar", rng.randbytes(4 * KIB), False)}}
        return lib
    fetched = shape in ((0, 4) if ON_MACOS else (0, 1, 3))
    lib["downloads"] = {"artifact": dl(f"{artifact}-{version}.jar", rng.randbytes(jar_size(rng)), fetched)}
    if shape == 1:
        lib["rules"] = [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}]
    elif shape == 3:
        lib["rules"] = [{"action": "allow", "os": {"name": "linux"}}]
    elif shape == 4:
        lib["rules"] = [{"action": "allow", "os": {"name": "osx"}}]
    return lib


def generate(www, lists, base):
    rng = random.Random(SEED)
    host = Host(www, base)
    libs = [library(host, rng, i) for i in range(100)]

    lwjgl_libs = []
    for part in ("", "-glfw", "-openal", "-opengl", "-stb", "-tinyfd", "-jemalloc"):
        name = f"lwjgl{part}"
        folder = f"org/lwjgl/{name}/{LWJGL}"
        native = zip_bytes([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                            (f"macos/x64/org/lwjgl/lib{name}.dylib", rng.randbytes(jar_size(rng)))])
        native_linux = zip_bytes([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                                  (f"linux/x64/org/lwjgl/lib{name}.so", rng.randbytes(jar_size(rng)))])
        jar = f"{folder}/{name}-{LWJGL}.jar"
        classifiers = {}
        for classifier, data, mine in (("natives-macos", native, ON_MACOS), ("natives-linux", native_linux, not ON_MACOS)):
            rel = f"{folder}/{name}-{LWJGL}-{classifier}.jar"
            if mine:
                classifiers[classifier] = host.file(f"files/{rel}", data, f"libraries/{rel}", rel)
            else:
                url = host.put(f"files/{rel}", data)
                classifiers[classifier] = {"path": rel, "sha1": hashlib.sha1(data).hexdigest(), "size": len(data),
                                           "url": url}
        lwjgl_libs.append({
            "name": f"org.lwjgl:{name}:{LWJGL}",
            "downloads": {
                "artifact": host.file(f"files/{jar}", rng.randbytes(jar_size(rng)), f"libraries/{jar}", jar),
                "classifiers": classifiers},
            "natives": {"osx": "natives-macos", "linux": "natives-linux"}})
    host.document(f"meta/minecraft/v2/libraries/org.lwjgl3/{LWJGL}.json",
                  {"id": "LWJGL 3", "version": LWJGL, "uid": "org.lwjgl3", "releaseTime": TIME, "type": "release",
                   "libraries": lwjgl_libs})

    objects = {}
    for i in range(4000):
        data = rng.randbytes(asset_size(rng))
        digest = hashlib.sha1(data).hexdigest()
        kind = ("sounds", "textures", "lang", "models")[i % 4]
        objects[f"minecraft/{kind}/generated/{i * 7919 % 100003}.bin"] = {"hash": digest, "size": len(data)}
        host.file(f"objects/{digest[:2]}/{digest}", data, f"assets/objects/{digest[:2]}/{digest}")
    index = json.dumps({"objects": objects}, separators=(",", ":")).encode()
    asset_index = host.file("files/indexes/5.json", index, "assets/indexes/5.json")
    asset_index.update({"id": "5", "totalSize": sum(o["size"] for o in objects.values())})

    client = host.file("files/client.jar", rng.randbytes(20 * MIB),
                       f"libraries/net/minecraft/client/{RELEASE}/{RELEASE}.jar")
    logging_file = host.file("files/client-1.12.xml", b"<Configuration status=\"WARN\"/>\n",
                             "logging_configs/client-1.12.xml")
    logging_file["id"] = "client-1.12.xml"
    version = {
        "arguments": {
            "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                     "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                     "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}", "--userType", "${user_type}",
                     "--versionType", "${version_type}",
                     {"rules": [{"action": "allow", "features": {"is_demo_user": True}}], "value": "--demo"}],
            "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
                    "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
                    "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"]},
        "assetIndex": asset_index,
        "assets": "5",
        "complianceLevel": 1,
        "downloads": {"client": client},
        "id": RELEASE,
        "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
        "libraries": libs,
        "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "file": logging_file,
                               "type": "log4j2-xml"}},
        "mainClass": "net.minecraft.client.main.Main",
        "minimumLauncherVersion": 21,
        "releaseTime": TIME,
        "time": TIME,
        "type": "release",
        "requires": [{"uid": "org.lwjgl3", "suggests": LWJGL}]}
    host.document(f"meta/minecraft/v2/versions/{RELEASE}.json", version)

    os.makedirs(lists, exist_ok=True)
    with open(os.path.join(lists, "files.tsv"), "w") as f:
        for url, target, size in host.rows:
            f.write(f"{url}\t{target}\t{size}\n")
    with open(os.path.join(lists, "fetch.curl"), "w") as f:
        for n, (url, _, _) in enumerate(host.rows):
            f.write(f'url = "{url}"\noutput = "f{n:05d}"\n')
    total = sum(size for _, _, size in host.rows)
    print(f"generated: {len(host.rows)} URLs, {total / MIB:.1f} MiB "
          f"({len(libs)} libraries in the version, {len(lwjgl_libs)} LWJGL, 4000 asset objects)", file=sys.stderr)


# ---------------------------------------------------------------- the run

FAKE_JAVA = r"""#!/bin/sh
# Answers the Java probe; otherwise plays the game: notes when it started, then
# waits to be ended.
if [ "$3" = JavaCheck ]; then
  printf 'os.arch=amd64\njava.version=17.0.8\njava.vendor=Bench\n'
  exit 0
fi
started=$(date +%s%N)
printf '%s\n' "$$" > "{dir}/game.pid"
printf '%s\n' "$@" > "{dir}/game.args"
printf '%s\n' "$started" > "{dir}/game.started.tmp"
mv "{dir}/game.started.tmp" "{dir}/game.started"
exec sleep 600
"""


OTHER_HOSTS = ("VXL_PRODUCTION_API", "VXL_TEST_API", "CURSEFORGE_API_BASE", "CURSEFORGE_CDN_BASE", "MODRINTH_API_BASE",
               "MS_AUTH_BASE", "XBOX_USER_AUTH_BASE", "XBOX_XSTS_BASE", "MC_SERVICES_BASE", "MC_SKINS_BASE",
               "AZUL_API_BASE")


class Fail(Exception):
    pass


def answer_data(path, status, body):
    """The `data` of a procedure's answer; Fail unless it is a 200 `response`."""
    answer = json.loads(body) if body else None
    result = answer.get("result", answer) if isinstance(answer, dict) else answer
    if status != 200 or not isinstance(result, dict) or result.get("type") != "response":
        raise Fail(f"{path}: status {status}: {body[:400]!r}")
    return result.get("data")


class Service:
    def __init__(self, binary, runtime, env, base_api):
        self.stderr = open(os.path.join(runtime, "service-stderr.log"), "wb")
        self.proc = subprocess.Popen([binary, "--runtime_path", runtime, "--base_api", base_api], stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=env)
        self.peak_rss_kib = 0
        try:
            self.port, self.token = self._ready()
        except BaseException:
            self.stop()
            raise

    def _ready(self):
        pending = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not r:
                break
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            for line in pending.split(b"\n")[:-1]:
                if line.startswith(READY_PREFIX):
                    port, token = line[len(READY_PREFIX):].decode().strip().split("|", 1)
                    threading.Thread(target=self._drain, daemon=True).start()
                    return int(port), token
            pending = pending[pending.rfind(b"\n") + 1:]
        raise Fail("the service printed no READY line within 30 s")

    def _drain(self):
        try:
            while os.read(self.proc.stdout.fileno(), 65536):
                pass
        except OSError:
            pass

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)

    def call(self, conn, kind, path, arg=None):
        headers = {"x-api-token": self.token}
        if kind == "query":
            target = f"/rspc/{path}"
            if arg is not None:
                target += "?input=" + urllib.parse.quote(json.dumps(arg))
            conn.request("GET", target, headers=headers)
        else:
            headers["content-type"] = "application/json"
            conn.request("POST", f"/rspc/{path}", body=json.dumps(arg), headers=headers)
        res = conn.getresponse()
        return answer_data(path, res.status, res.read())

    def sample_rss(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.peak_rss_kib = max(self.peak_rss_kib, int(line.split()[1]))
        except OSError:
            pass

    def stop(self):
        self.stderr.close()
        self.sample_rss()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


class EchoProbe:
    """`echo` over one keep-alive connection every 10 ms while running, from a
    process of its own: a thread of this script would wait for the
    interpreter's lock while the launch's wait loop holds it, and a main thread
    preempted holding it delays the probe by a time slice of the machine's
    scheduler before the request goes out (seen on 2 cores: 3 to 5 ms from the
    probe's clock to its send, 0.2 ms from the send to the answer). The
    request goes out as prepared bytes and the answer is read off the socket:
    a sample is the service's time and the loopback's. (Through http.client
    the idle median here was 0.7 ms and the p99 1.1 ms, against 0.28 and 0.47
    ms this way: most of that was the library's parsing of the answer.)"""

    def __init__(self, svc):
        self.svc, self.latencies, self.reconnects, self.errors = svc, [], 0, 0
        self.calls = []  # (sent, answered) in ns of CLOCK_MONOTONIC, for a scheduler trace
        self.tid = None
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "probe", str(self.svc.port),
                                      self.svc.token], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.tid = self.proc.pid
        if self.proc.stdout.readline().strip() != "connected":
            self.proc.kill()
            self.proc.wait(10)
            raise Fail("the echo probe could not connect")
        return self

    def __exit__(self, *exc):
        try:
            out, _ = self.proc.communicate("", timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
        if out.strip():
            got = json.loads(out)
            self.latencies, self.calls = got["latencies"], [tuple(c) for c in got["calls"]]
            self.errors, self.reconnects = got["errors"], got["reconnects"]


def probe_main(port, token):
    """The probe's process: echo every 10 ms until standard input closes, then
    the samples as JSON on standard output."""
    request = (f"GET /rspc/echo?input={urllib.parse.quote(json.dumps('ping'))} HTTP/1.1\r\n"
               f"Host: 127.0.0.1:{port}\r\nx-api-token: {token}\r\n\r\n").encode()

    def connect():
        sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def echo(sock):
        sock.sendall(request)
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                raise Fail("the service closed the connection")
            data += chunk
            head, sep, body = data.partition(b"\r\n\r\n")
            if not sep:
                continue
            lines = head.split(b"\r\n")
            length = next((int(v) for k, _, v in (l.partition(b":") for l in lines[1:])
                           if k.strip().lower() == b"content-length"), None)
            if length is None:
                raise Fail(f"echo: an answer without Content-Length: {head[:200]!r}")
            if len(body) >= length:
                break
        status = lines[0].split(b" ")
        return answer_data("echo", int(status[1]) if len(status) > 1 and status[1].isdigit() else 0, body[:length])

    latencies, calls, errors, reconnects = [], [], 0, 0
    sock = connect()
    print("connected", flush=True)
    next_at = time.perf_counter()
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        t0 = time.perf_counter()
        sent = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        try:
            if echo(sock) != "ping":
                errors += 1
        except (OSError, ValueError, Fail):
            errors += 1
            reconnects += 1
            sock.close()
            sock = connect()
        latencies.append((time.perf_counter() - t0) * 1000)
        calls.append((sent, time.clock_gettime_ns(time.CLOCK_MONOTONIC)))
        next_at += 0.010
        pause = next_at - time.perf_counter()
        if pause <= 0:
            next_at = time.perf_counter()
        # Waits for the next call, or for the end: standard input closed.
        if select.select([sys.stdin], [], [], max(pause, 0))[0]:
            break
    sock.close()
    json.dump({"latencies": latencies, "calls": calls, "errors": errors, "reconnects": reconnects}, sys.stdout)
    return 0


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def read_rows(lists):
    rows = []
    with open(os.path.join(lists, "files.tsv")) as f:
        for line in f:
            url, target, size = line.rstrip("\n").split("\t")
            rows.append((url, target, int(size)))
    return rows


def log_lines(access_log):
    with open(access_log, "rb") as f:
        return f.read().count(b"\n")


def logged_paths(access_log, skip):
    paths = []
    with open(access_log) as f:
        for n, line in enumerate(f):
            if n >= skip:
                parts = line.split()
                if len(parts) >= 2:
                    paths.append((parts[0], " ".join(parts[1:])))
    return paths


def timeline(logged, t0):
    """When the requests of a launch ended, in ms from the launch request: the
    documents one by one, the files as a span."""
    points, files = [], []
    for p, a in logged:
        at = float(a.split()[3]) * 1000 - t0 / 1e6
        if p.endswith(".json"):
            points.append(f"{p.rsplit('/', 1)[-1]} {a.split()[0]} {at:.0f}")
        else:
            files.append(at)
    if files:
        points.append(f"{len(files)} files {min(files):.0f}..{max(files):.0f}")
    return ", ".join(points) or "none"


def write_instance(runtime, java):
    inst = os.path.join(runtime, "instances", "bench")
    os.makedirs(os.path.join(inst, "instance"))
    with open(os.path.join(inst, "instance.json"), "w") as f:
        json.dump({"_version": "1", "name": "Bench", "icon": None,
                   "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z",
                   "last_played": None, "seconds_played": 0, "modpack": None,
                   "game_configuration": {"version": {"release": RELEASE, "modloaders": []},
                                          "global_java_args": True, "java_override": {"Path": java}},
                   "mod_sources": None, "notes": ""}, f, indent=2)


def wait_state(svc, conn, instance, wanted, seconds=30):
    deadline = time.monotonic() + seconds
    state = None
    while time.monotonic() < deadline:
        try:
            state = svc.call(conn, "query", "test.launchState", instance)
        except Fail:
            state = None
        if state == wanted:
            return
        time.sleep(0.02)
    raise Fail(f"instance {instance} is {state}, not {wanted}, after {seconds} s")


def launch(svc, conn, instance, marker, seconds=120):
    """(request time in ns since the epoch, ms from the launch request to the game's own start time)."""
    if os.path.exists(marker):
        os.remove(marker)
    t0 = time.time_ns()
    svc.call(conn, "mutation", "test.launchInstance", {"instance": instance, "username": "Bench"})
    deadline = time.monotonic() + seconds
    while not os.path.exists(marker):
        if time.monotonic() > deadline:
            fresh = svc.connection()  # the service may have closed the idle one
            state = svc.call(fresh, "query", "test.launchState", instance)
            fresh.close()
            raise Fail(f"no game start within {seconds} s (launch state {state})")
        if svc.proc.poll() is not None:
            raise Fail(f"the service exited during the launch (status {svc.proc.returncode})")
        time.sleep(0.001)
    with open(marker) as f:
        started = int(f.read().strip())
    return t0, (started - t0) / 1e6


class Perf:
    """`perf record ARGS` into DIR/NAME.data during one step, when the
    environment variable `env` names a folder DIR."""

    def __init__(self, env, name, args):
        self.folder, self.name, self.args, self.proc = os.environ.get(env), name, args, None

    def __enter__(self):
        if self.folder:
            os.makedirs(self.folder, exist_ok=True)
            self.proc = subprocess.Popen(["perf", "record", "-q", *self.args, "-o",
                                          os.path.join(self.folder, f"{self.name}.data")],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.send_signal(2)
            self.proc.wait(30)


def service_profile(pid, name):
    """The service's stacks during one step, when PERF_DIR is set."""
    return Perf("PERF_DIR", name, ["-F", "2000", "-g", "-p", str(pid)])


class SchedTrace(Perf):
    """When ECHO_TRACE is set, the scheduler's switches and wake-ups on this
    benchmark's processors during one step, with the probe's calls beside
    them (same clock): bench/echo_trace.py tells where slow echoes waited."""

    def __init__(self, name):
        cpus = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
        super().__init__("ECHO_TRACE", name, ["-k", "CLOCK_MONOTONIC", "-e", "sched:sched_switch",
                                              "-e", "sched:sched_wakeup", "-C", cpus])
        self.probe = None  # the probe of the step, set once it runs

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if self.proc:
            with open(os.path.join(self.folder, f"{self.name}.json"), "w") as f:
                json.dump({"probe_tid": self.probe.tid, "calls": list(self.probe.calls)}, f)


def curl_fetch(lists, scratch):
    os.makedirs(scratch)
    t0 = time.perf_counter()
    done = subprocess.run(["curl", "--silent", "--show-error", "--fail", "--parallel", "--parallel-max", "6", "-K",
                           os.path.join(lists, "fetch.curl")], cwd=scratch, stderr=subprocess.PIPE, timeout=300)
    if done.returncode != 0:
        raise Fail(f"curl failed ({done.returncode}): {done.stderr[-400:]!r}")
    ms = (time.perf_counter() - t0) * 1000
    shutil.rmtree(scratch)
    # Untimed: the service syncs its file system when it lands files, so the
    # removal goes to disk here rather than inside its next timed launch.
    settle(os.path.dirname(scratch))
    return ms


def stat_pass(runtime, targets):
    t0 = time.perf_counter()
    for t in targets:
        os.stat(os.path.join(runtime, t))
    return (time.perf_counter() - t0) * 1000


def check_installed(runtime, rows):
    wrong = []
    for _, target, size in rows:
        if not target:
            continue
        try:
            if os.stat(os.path.join(runtime, target)).st_size != size:
                wrong.append(target + " (size)")
        except FileNotFoundError:
            wrong.append(target + " (missing)")
    if wrong:
        raise Fail(f"{len(wrong)} files not installed, e.g. {wrong[:5]}")


def end_game(runtime):
    """Ends the fake game when a failed run left it running."""
    try:
        with open(os.path.join(runtime, "game.pid")) as f:
            pid = int(f.read().strip())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if not f.read().startswith(b"sleep"):
                return
        os.kill(pid, 9)
    except (OSError, ValueError):
        pass


def keep_copy(runtime, prefix):
    kept = tempfile.mkdtemp(prefix=prefix)
    shutil.copytree(runtime, os.path.join(kept, "runtime"), symlinks=True)
    print(f"runtime kept in {kept}", file=sys.stderr)


def show_logs(runtime):
    """The end of the service's and the game's log files, for a failed run."""
    for folder, _, files in os.walk(runtime):
        for name in files:
            if name.endswith(".log"):
                path = os.path.join(folder, name)
                with open(path, errors="replace") as f:
                    tail = f.readlines()[-25:]
                print(f"--- {os.path.relpath(path, runtime)}", file=sys.stderr)
                sys.stderr.writelines(tail)


def one_run(binary, lists, base, access_log, work, n):
    """A fresh runtime and service; both launches. The figures of the run."""
    rows = read_rows(lists)
    runtime = os.path.join(work, f"runtime-{n}")
    os.makedirs(runtime)
    java = os.path.join(work, f"java-{n}")
    with open(java, "w") as f:
        f.write(FAKE_JAVA.replace("{dir}", runtime))
    os.chmod(java, 0o755)
    write_instance(runtime, java)

    # Every other outside service is a closed loopback port.
    closed = f"http://127.0.0.1:{closed_port()}"
    env = dict(os.environ, TARNEL_TEST_PROCEDURES="1", TARNEL_VXL_META_BASE=f"{base}/meta/",
               TARNEL_MC_ASSETS_BASE=f"{base}/objects/")
    for name in OTHER_HOSTS:
        env[f"TARNEL_{name}"] = closed
    keep = os.environ.get("KEEP_RUNTIME") == "1"
    svc = Service(binary, runtime, env, closed)
    try:
        out = launches(svc, runtime, rows, lists, access_log, work, n)
    except Fail:
        svc.stop()
        show_logs(runtime)
        if keep:
            keep_copy(runtime, "tarnel-launch-failed-")
        raise
    finally:
        svc.stop()
        end_game(runtime)
    out["peak_rss_mib"] = svc.peak_rss_kib / 1024
    if keep:
        keep_copy(runtime, "tarnel-launch-kept-")
    shutil.rmtree(runtime, ignore_errors=True)
    os.remove(java)
    settle(os.path.dirname(runtime))
    return out


def launches(svc, runtime, rows, lists, access_log, work, n):
    out = {}
    marker = os.path.join(runtime, "game.started")
    conn = svc.connection()
    instance = 1  # the only instance of a fresh database
    wait_state(svc, conn, instance, "Inactive")

    # Echo while nothing runs, for the machine's own latency beside the figure
    # during the launch.
    with EchoProbe(svc) as idle:
        time.sleep(1)
    out["echo_idle_p99"] = percentile(idle.latencies, 99)

    # First launch, everything to fetch, with echo probed meanwhile.
    before = log_lines(access_log)
    # The trace is written once the probe has ended and handed its calls over.
    with SchedTrace(f"first-{n}") as trace, EchoProbe(svc) as probe, service_profile(svc.proc.pid, f"first-{n}"):
        trace.probe = probe
        t0, out["first_ms"] = launch(svc, conn, instance, marker)
    svc.sample_rss()
    fetched = logged_paths(access_log, before)
    out["first_requests"] = len(fetched)
    out["first_revalidations"] = sum(1 for _, a in fetched if a.startswith("304 "))
    bad = [f"{p} {a}" for p, a in fetched if not a.startswith(("200 GET ", "304 GET "))]
    if bad:
        raise Fail(f"{len(bad)} requests not answered 200 or 304 to a GET, e.g. {bad[:3]}")
    out["first_detail"] = timeline(fetched, t0)
    seen = {}
    for p, a in fetched:
        seen.setdefault(p, []).append(a.split()[0])
    out["first_repeats"] = ", ".join(f"{p} {'+'.join(st)}" for p, st in seen.items() if len(st) > 1) or "none"
    expected = {urllib.parse.urlsplit(u).path for u, _, _ in rows}
    if set(seen) != expected:
        raise Fail(f"fetched set differs: {len(expected - set(seen))} not fetched, e.g. {sorted(expected - set(seen))[:3]}; "
                   f"{len(set(seen) - expected)} unexpected, e.g. {sorted(set(seen) - expected)[:3]}")
    check_installed(runtime, rows)
    lat = probe.latencies
    out.update(echo_n=len(lat), echo_p50=percentile(lat, 50), echo_p99=percentile(lat, 99), echo_max=max(lat),
               echo_over50=sum(1 for v in lat if v > 50), echo_errors=probe.errors, echo_reconnects=probe.reconnects)

    # The game may note its start before the service records it as running.
    wait_state(svc, conn, instance, "Running")
    svc.call(conn, "mutation", "test.killInstance", instance)
    wait_state(svc, conn, instance, "Inactive")

    out["curl_ms"] = curl_fetch(lists, os.path.join(work, f"curl-{n}"))

    # Second launch, everything present.
    before = log_lines(access_log)
    with service_profile(svc.proc.pid, f"second-{n}"):
        t0, out["second_ms"] = launch(svc, conn, instance, marker)
    svc.sample_rss()
    out["stat_ms"] = stat_pass(runtime, [t for _, t, _ in rows if t])
    again = logged_paths(access_log, before)
    out["second_requests"] = len(again)
    out["second_bodies"] = sum(1 for _, a in again if a.startswith("200 ") and a.split()[2] != "0")
    out["second_detail"] = timeline(again, t0)
    # The game may note its start before the service records it as running.
    wait_state(svc, conn, instance, "Running")
    svc.call(conn, "mutation", "test.killInstance", instance)
    wait_state(svc, conn, instance, "Inactive")
    conn.close()
    return out


def run(binary, www, lists, base, access_log, runs):
    rows = read_rows(lists)
    total = sum(s for _, _, s in rows)
    work = tempfile.mkdtemp(prefix="tarnel-launch-bench-")
    results = []
    try:
        for n in range(runs):
            r = one_run(binary, lists, base, access_log, work, n)
            print("run %d: first %.0f ms (curl %.0f), second %.1f ms (stat %.1f), echo p50 %.2f p99 %.2f max %.1f "
                  "over50 %d, fetched %d/%d then %d, peak RSS %.0f MiB"
                  % (n + 1, r["first_ms"], r["curl_ms"], r["second_ms"], r["stat_ms"], r["echo_p50"], r["echo_p99"],
                     r["echo_max"], r["echo_over50"], r["first_requests"], len(rows), r["second_requests"],
                     r["peak_rss_mib"]), file=sys.stderr)
            results.append(r)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    numeric = [k for k, v in results[0].items() if not isinstance(v, str)]
    med = {k: statistics.median(r[k] for r in results) for k in numeric}
    worst = {k: max(r[k] for r in results) for k in numeric}
    print()
    documents = sum(1 for _, t, _ in rows if not t)
    print(f"Install and launch, median of {runs} runs; {len(rows)} URLs ({documents} documents, "
          f"{len(rows) - documents} files), {total / MIB:.1f} MiB from nginx on 127.0.0.1")
    print(f"{'step':<34} {'ours':>10} {'reference':>10} {'ratio':>7} {'target':>8}")
    print(f"{'first launch / curl --parallel 6':<34} {med['first_ms']:>8.0f}ms {med['curl_ms']:>8.0f}ms "
          f"{med['first_ms'] / med['curl_ms']:>7.2f} {'<= 1.0':>8}")
    print(f"{'second launch / stat pass':<34} {med['second_ms']:>8.1f}ms {med['stat_ms']:>8.1f}ms "
          f"{med['second_ms'] / med['stat_ms']:>7.2f} {'<= 1.2':>8}")
    print()
    print(f"echo every 10 ms during the first launch (keep-alive): {int(med['echo_n'])} calls per run, "
          f"p50 {med['echo_p50']:.2f} ms, p99 {med['echo_p99']:.2f} ms (worst run {worst['echo_p99']:.2f}), "
          f"max {worst['echo_max']:.1f} ms, over 50 ms: {int(sum(r['echo_over50'] for r in results))} "
          f"(targets: p99 < 1 ms, none over 50 ms; idle p99 {med['echo_idle_p99']:.2f} ms); errors {int(sum(r['echo_errors'] for r in results))}, "
          f"reconnects {int(sum(r['echo_reconnects'] for r in results))}")
    print(f"requests to nginx, first launch: {int(med['first_requests'])} for {len(rows)} URLs, "
          f"{int(med['first_revalidations'])} of them revalidations answered 304; "
          f"asked more than once: {results[-1]['first_repeats']}")
    print(f"  last run, ms from the request: {results[-1]['first_detail']}; game start {results[-1]['first_ms']:.0f}")
    print(f"requests to nginx, second launch: {int(worst['second_requests'])} in the worst run, "
          f"{int(worst['second_bodies'])} with a body (expected none)")
    print(f"  last run, ms from the request: {results[-1]['second_detail']}; game start {results[-1]['second_ms']:.0f}")
    print(f"peak RSS of the service: {worst['peak_rss_mib']:.0f} MiB")
    print()
    print(result("launch_first", med["first_ms"], med["curl_ms"], "ms", "<=1.0x"))
    print(result("launch_second", med["second_ms"], med["stat_ms"], "ms", "<=1.2x"))
    # The reference is the idle p99 in the same run (the target stays absolute).
    print(result("launch_echo_p99", med["echo_p99"], med["echo_idle_p99"], "ms", "<1"))
    print(result("launch_echo_max", worst["echo_max"], None, "ms", "<=50"))
    print(result("launch_peak_rss", worst["peak_rss_mib"], None, "MiB", "<=64"))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "gen":
        generate(sys.argv[2], sys.argv[3], sys.argv[4])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "probe":
        return probe_main(int(sys.argv[2]), sys.argv[3])
    if len(sys.argv) == 8 and sys.argv[1] == "run":
        try:
            run(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5].rstrip("/"), sys.argv[6], int(sys.argv[7]))
        except Fail as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
