#!/usr/bin/env python3
"""Memory of the game log listing, search and stream over a large stored
log, through the service binary.

  game_log_memory.py BINARY [SIZE_MIB]

A fresh runtime with one instance whose logs folder holds one stored game log
of SIZE_MIB (200 by default): log4j events and plain lines of the vanilla,
Forge and Fabric forms, as a game writes them, with a rare word in every
20000th line. The service lists the instance's logs, searches the log for
the rare word, then streams it whole over /instance/log. For each the figure
is the growth of the service's resident memory: its peak during the call (the
kernel's high-water mark, reset before the call) minus its resident size
before. The reference, in the same run, is `grep -c -i -w` for the word over
the same file (the same case-insensitive whole-word search): its peak resident
size and its time. The search and grep take turns RUNS times (3 by default),
so that a machine whose load drifts weighs on both alike: each keeps its best
time, and the search its largest growth. Targets: each growth at most 32 MiB,
the search's time at most 3x grep's. Every process started here is ended.
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from game_log_tail import Stream
from launch_install import OTHER_HOSTS, Fail, Service, write_instance
from loopback import closed_port
from results import failed, result

WORD = "Needle"
RUNS = max(1, int(os.environ.get("RUNS", "3")))
TARGET_MIB = 32
TARGET_SEARCH_RATIO = 3


def write_log(path, size):
    forms = [
        '<log4j:Event logger="net.minecraft.client.Minecraft" timestamp="%d" level="%s" thread="Render thread">\n'
        '\t<log4j:Message><![CDATA[Loaded chunk %d at x=%d z=%d%s]]></log4j:Message>\n</log4j:Event>\n',
        "[12:%02d:%02d] [Render thread/%s]: Loaded chunk %d at x=%d z=%d%s\n",
        "[12:%02d:%02d] [main/%s] [FML]: Loaded chunk %d at x=%d z=%d%s\n",
        "[12:%02d:%02d] [Worker-Main-2/%s] (Minecraft) Loaded chunk %d at x=%d z=%d%s\n",
    ]
    levels = ["INFO", "INFO", "INFO", "WARN", "DEBUG", "ERROR"]
    written, i, parts = 0, 0, []
    with open(path, "w") as f:
        while written < size:
            word = f" {WORD}" if i % 20000 == 0 else ""
            form = forms[i % 4]
            if i % 4 == 0:
                line = form % (1714567890000 + i, levels[i % 6], i, i % 512, i % 777, word)
            else:
                line = form % (i // 60 % 60, i % 60, levels[i % 6], i, i % 512, i % 777, word)
                if levels[i % 6] == "ERROR":
                    line += "java.lang.IllegalStateException: chunk %d\n\tat net.minecraft.world.Chunk.load(Chunk.java:42)\n" % i
            parts.append(line)
            written += len(line)
            i += 1
            if len(parts) == 10000:
                f.write("".join(parts))
                parts = []
        f.write("".join(parts))
    return i


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise Fail(f"no {field} for process {pid}")


def reset_peak(pid):
    # Writing 5 to clear_refs resets the high-water mark of the resident size.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def measured(svc, call):
    """(the call's answer, its resident memory growth in MiB, its seconds)."""
    time.sleep(0.5)
    reset_peak(svc.proc.pid)
    before = status_kib(svc.proc.pid, "VmRSS")
    t0 = time.monotonic()
    answer = call()
    seconds = time.monotonic() - t0
    peak = status_kib(svc.proc.pid, "VmHWM")
    return answer, (peak - before) / 1024, seconds


def stream_all(svc, log_id):
    """(messages, entries) of the log stream of a closed log, read to its end."""
    stream = Stream(svc.port, f"/instance/log?id={log_id}&_token={svc.token}")
    messages = entries = 0
    while (got := stream.message()) is not None:
        messages += 1
        entries += len(json.loads(got[1]))
    stream.sock.close()
    return messages, entries


def grep_reference(path):
    """(peak resident MiB, seconds, matches) of `grep -c -i -w` for the word over the file."""
    t0 = time.monotonic()
    out = subprocess.run(["grep", "-c", "-i", "-w", WORD.lower(), path], env=dict(os.environ, LC_ALL="C"),
                         capture_output=True, text=True)
    seconds = time.monotonic() - t0
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return peak_kib / 1024, seconds, int(out.stdout.strip() or 0)


def main():
    binary = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    runtime = tempfile.mkdtemp(prefix="tarnel-logmem-")
    svc = None
    try:
        write_instance(runtime, "/nonexistent/java")
        logs = os.path.join(runtime, "instances", "bench", "logs")
        os.makedirs(logs)
        path = os.path.join(logs, "2024-05-01_13-45-07.log")
        lines = write_log(path, size_mib << 20)
        print(f"[bench] stored log: {os.path.getsize(path) / (1 << 20):.0f} MiB, {lines} records")
        grep_mib, grep_s, grep_matches = grep_reference(path)

        closed = f"http://127.0.0.1:{closed_port()}"
        env = dict(os.environ)
        for name in OTHER_HOSTS:
            env[f"TARNEL_{name}"] = closed
        for name in ("VXL_META_BASE", "MC_ASSETS_BASE"):
            env[f"TARNEL_{name}"] = closed + "/"
        svc = Service(binary, runtime, env, closed)
        conn = svc.connection()
        deadline = time.monotonic() + 30
        instances = []
        while not instances and time.monotonic() < deadline:
            instances = svc.call(conn, "query", "instance.getAllInstances")
            time.sleep(0.05)
        if len(instances) != 1:
            raise Fail(f"expected one instance, got {instances}")
        instance = instances[0]["id"]

        listed, list_mib, list_s = measured(svc, lambda: svc.call(conn, "query", "instance.getLogs", instance))
        if len(listed) != 1:
            raise Fail(f"expected one stored log, got {listed}")
        query = {"log_id": listed[0]["id"], "query": WORD.lower(), "match_case": False, "match_whole_word": True,
                 "use_regex": False}
        search_mib, search_s = 0.0, None
        for run in range(RUNS):
            if run > 0:
                grep_s = min(grep_s, grep_reference(path)[1])
            found, mib, seconds = measured(svc, lambda: svc.call(conn, "query", "instance.searchLogs", query))
            if len(found) != grep_matches:
                raise Fail(f"the search found {len(found)} matches, grep {grep_matches}")
            search_mib = max(search_mib, mib)
            search_s = seconds if search_s is None else min(search_s, seconds)
        streamed, stream_mib, stream_s = measured(svc, lambda: stream_all(svc, listed[0]["id"]))
        print(f"listing: +{list_mib:.1f} MiB in {list_s:.3f} s; search: {len(found)} matches, +{search_mib:.1f} MiB "
              f"in {search_s:.2f} s; stream: {streamed[1]} entries in {streamed[0]} messages, +{stream_mib:.1f} MiB "
              f"in {stream_s:.2f} s; grep -c -i -w: peak {grep_mib:.1f} MiB in {grep_s:.3f} s")
        print(result("game_log_listing_memory", list_mib, grep_mib, "MiB", f"<={TARGET_MIB}"))
        print(result("game_log_search_memory", search_mib, grep_mib, "MiB", f"<={TARGET_MIB}"))
        print(result("game_log_stream_memory", stream_mib, grep_mib, "MiB", f"<={TARGET_MIB}"))
        print(result("game_log_search_time", search_s, grep_s, "s", f"<={TARGET_SEARCH_RATIO}x"))
    finally:
        if svc:
            svc.stop()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Fail as e:
        print(f"[bench] failed: {e}", file=sys.stderr)
        print(failed("game_log_search_memory", str(e)))
        sys.exit(1)
