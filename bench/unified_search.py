#!/usr/bin/env python3
"""modplatforms.unifiedSearch through the real binary, against fakes of both
platforms that answer at once (one page of 20 projects each).

  unified_search.py BINARY [REQUESTS] [CONCURRENCY]
    -> "rps=... p50_ms=... p99_ms=... platform_p99_ms=... added_p99_ms=..."

platform_p99_ms is the p99 of the same client asking both fakes directly, the
two requests at once, until the slower one has answered (the service's own
wait); added_p99_ms is what the service adds on top (target: under 2 ms). Each
fake runs in a process of its own, so the client's threads never hold up its
answers. A RESULT line for bench/all.sh follows. Every wait is bounded; the
service and the fakes started here are stopped at the end.
"""
import http.client
import http.server
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from results import result

READY_PREFIX = b"_STATUS_:READY|"
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tarnel_platforms", "tests", "fixtures")


def page_bodies():
    with open(os.path.join(FIXTURES, "curseforge", "mod.json")) as f:
        mod = json.load(f)["data"]
    with open(os.path.join(FIXTURES, "modrinth", "search.json")) as f:
        hit = json.load(f)["hits"][0]
    cf = {"data": [dict(mod, id=mod["id"] + i) for i in range(20)],
          "pagination": {"index": 0, "pageSize": 20, "resultCount": 20, "totalCount": 400}}
    mr = {"hits": [dict(hit, project_id=f"P{i:07d}") for i in range(20)], "offset": 0, "limit": 20, "total_hits": 400}
    return json.dumps(cf).encode(), json.dumps(mr).encode()


def fake_server(host, body):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in two writes: without this, Nagle's algorithm
        # and the peer's delayed ACK hold the body back about 40 ms.
        disable_nagle_algorithm = True

        def do_GET(self):
            self.send_response(200)
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((host, 0), Handler)
    server.daemon_threads = True
    return server


def serve_fake(host, body, port_queue):
    server = fake_server(host, body)
    port_queue.put(server.server_address[1])
    server.serve_forever()


def start_fake(host, body):
    """A fake in a process of its own: (process, port)."""
    ports = multiprocessing.Queue()
    proc = multiprocessing.Process(target=serve_fake, args=(host, body, ports), daemon=True)
    proc.start()
    return proc, ports.get(timeout=30)


def timed_gets(requests, count, concurrency):
    """Latencies in ms of `count` rounds spread over `concurrency` workers. A
    round sends each (host, port, target, headers) of `requests` at once, each
    on its own keep-alive connection, and ends when all have answered."""
    latencies, errors = [], []
    lock = threading.Lock()
    per_worker = count // concurrency

    def worker():
        conns = [http.client.HTTPConnection(host, port, timeout=10) for host, port, _, _ in requests]
        mine = []
        for _ in range(per_worker):
            start = time.perf_counter()
            for conn, (_, _, target, headers) in zip(conns, requests):
                conn.request("GET", target, headers=headers)
            for conn in conns:
                response = conn.getresponse()
                data = response.read()
                if response.status != 200 or b'"type":"error"' in data:
                    with lock:
                        errors.append(data[:200])
            mine.append((time.perf_counter() - start) * 1000)
        for conn in conns:
            conn.close()
        with lock:
            latencies.extend(mine)

    threads = [threading.Thread(target=worker) for _ in range(concurrency)]
    begin = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    elapsed = time.perf_counter() - begin
    if errors:
        sys.exit(f"failed answers: {errors[0]!r}")
    return latencies, elapsed


def p99(values):
    return statistics.quantiles(values, n=100)[98]


def main():
    binary = sys.argv[1]
    requests = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    concurrency = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    cf_body, mr_body = page_bodies()
    curseforge, cf_port = start_fake("127.0.0.2", cf_body)
    modrinth, mr_port = start_fake("127.0.0.3", mr_body)

    with tempfile.TemporaryDirectory() as runtime:
        env = dict(os.environ,
                   TARNEL_CURSEFORGE_API_BASE=f"http://127.0.0.2:{cf_port}/v1/",
                   TARNEL_MODRINTH_API_BASE=f"http://127.0.0.3:{mr_port}/v2/",
                   TARNEL_CURSEFORGE_API_KEY="bench-key",
                   TARNEL_LOG="warn")
        proc = subprocess.Popen([binary, "--runtime_path", runtime], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
        try:
            deadline = time.monotonic() + 60
            port = token = None
            while time.monotonic() < deadline:
                line = proc.stdout.readline()
                if not line:
                    break
                if line.startswith(READY_PREFIX):
                    port, token = line[len(READY_PREFIX):].decode().strip().split("|")
                    break
            if not port:
                sys.exit("the service did not become ready")
            target = "/rspc/modplatforms.unifiedSearch?input=" + urllib.parse.quote(json.dumps({"pageSize": 20}))
            service = [("127.0.0.1", int(port), target, {"x-api-token": token})]
            timed_gets(service, 200, concurrency)  # warm-up
            latencies, elapsed = timed_gets(service, requests, concurrency)
            # The platforms' answer on their own: both asked at once by the same client, with the same load.
            platforms = [("127.0.0.2", cf_port, "/v1/mods/search?gameId=432", {}),
                         ("127.0.0.3", mr_port, "/v2/search?index=downloads", {})]
            platform_lat, _ = timed_gets(platforms, requests, concurrency)
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            for fake in (curseforge, modrinth):
                fake.terminate()
                fake.join(10)
    platform = p99(platform_lat)
    service = p99(latencies)
    print(f"rps={len(latencies) / elapsed:.0f} p50_ms={statistics.median(latencies):.2f} p99_ms={service:.2f} "
          f"platform_p99_ms={platform:.2f} added_p99_ms={service - platform:.2f}")
    print(result("unified_search_p99", service, platform, "ms", "<ref+2"))


if __name__ == "__main__":
    main()
