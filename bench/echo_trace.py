#!/usr/bin/env python3
"""Where the slow echoes of the install-and-launch benchmark waited.

  echo_trace.py DIR [--over MS]

DIR is the ECHO_TRACE folder of a bench/launch_install.sh run: for each first
launch, the scheduler's switches and wake-ups on the benchmark's processors
(first-N.data) and the probe's calls (first-N.json), on one clock. Each call
slower than --over (0.5 ms) is split in two:
  - until woken: from the request to the wake-up of the probe by its answer
    (the loopback, the service's connection thread, its waits for a processor);
  - client wait: from that wake-up until the probe ran (the probe waiting for a
    processor: nothing the service does for the call).
For both, the tasks that held the processor meanwhile are summed (name and
kernel priority: 120 is niceness 0, 139 niceness 19, below 120 the kernel's
high-priority workers).
"""
import argparse
import bisect
import collections
import glob
import json
import os
import re
import subprocess
import sys

SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=(\d+) prev_prio=(\d+) prev_state=(\S+) ==> "
                    r"next_comm=(.*?) next_pid=(\d+) next_prio=(\d+)")
WAKEUP = re.compile(r"comm=(.*?) pid=(\d+) prio=(\d+) target_cpu=(\d+)")
LINE = re.compile(r"\s*(\d+)\s+\[(\d+)\]\s+(\d+)\.(\d+):\s+sched:(sched_switch|sched_wakeup):\s*(.*)")


class Trace:
    def __init__(self, data):
        out = subprocess.run(["perf", "script", "-i", data, "-F", "tid,cpu,time,event,trace", "--ns"],
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise SystemExit(f"perf script failed on {data}: {out.stderr[-300:]}")
        self.events = []  # (ns, cpu, kind, match, the task that ran it)
        self.on_cpu = collections.defaultdict(list)  # cpu -> [(ns, "comm prio", pid)]
        for line in out.stdout.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            t = int(m.group(3)) * 10**9 + int(m.group(4))
            cpu = int(m.group(2))
            if m.group(5) == "sched_switch":
                s = SWITCH.search(m.group(6))
                if not s:
                    continue
                self.events.append((t, cpu, "switch", s, m.group(1)))
                self.on_cpu[cpu].append((t, f"{s.group(5)} prio {s.group(7)}", s.group(6)))
            else:
                w = WAKEUP.search(m.group(6))
                if w:
                    self.events.append((t, cpu, "wakeup", w, m.group(1)))
        self.times = [e[0] for e in self.events]
        self.cpu_times = {c: [x[0] for x in v] for c, v in self.on_cpu.items()}

    def span(self):
        return (self.times[0], self.times[-1]) if self.times else (0, 0)

    def between(self, a, b):
        lo = bisect.bisect_left(self.times, a)
        hi = bisect.bisect_right(self.times, b)
        return self.events[lo:hi]

    def held(self, cpu, a, b, into):
        """Adds to `into` the time each task ran on `cpu` within [a, b]."""
        times, runs = self.cpu_times.get(cpu, []), self.on_cpu.get(cpu, [])
        i = bisect.bisect_right(times, a) - 1
        at = a
        while i < len(runs) and at < b:
            end = min(b, runs[i + 1][0]) if i + 1 < len(runs) else b
            if i >= 0 and end > at:
                into[runs[i][1]] += end - at
            at = end
            i += 1


def analyse(trace, calls, probe, over_ns, totals):
    first, last = trace.span()
    inside = [(a, b) for a, b in calls if a > first and b < last]
    slow = []
    for sent, answered in inside:
        if answered - sent < over_ns:
            continue
        events = trace.between(sent, answered)
        # The service thread the request woke: the first woken by the probe's
        # sending, else (the network woke it from elsewhere) the first woken.
        woken_service = [(t, m.group(2), waker) for t, _, kind, m, waker in events
                         if kind == "wakeup" and m.group(1) == "tarnel_app"]
        by_probe = [w for w in woken_service if w[2] == probe]
        loop_woken, loop = (by_probe or woken_service or [(None, None, None)])[0][:2]
        woken = woken_cpu = running = None
        loop_waits = []  # (cpu, from, to): the loop thread runnable but not running
        runnable_since = {}
        loop_ran, loop_in = 0, None
        for t, cpu, kind, m, _ in events:
            if kind == "wakeup":
                pid = m.group(2)
                if pid == probe:
                    woken, woken_cpu, running = t, int(m.group(4)), None
                if loop and pid == loop and t >= loop_woken:
                    runnable_since[pid] = (int(m.group(4)), t)
            else:
                if m.group(6) == probe and woken is not None and running is None:
                    running = t
                if loop and m.group(2) == loop and m.group(4).startswith("R"):
                    runnable_since[loop] = (cpu, t)
                if loop and m.group(6) == loop and loop in runnable_since:
                    c, since = runnable_since.pop(loop)
                    loop_waits.append((c, since, t))
                if loop and m.group(6) == loop:
                    loop_in = t
                if loop and m.group(2) == loop and loop_in is not None:
                    loop_ran += t - loop_in
                    loop_in = None
        if woken is None or running is None or loop is None:
            continue
        slow.append((answered - sent, woken - sent, running - woken))
        trace.held(woken_cpu, woken, running, totals["client_held"])
        for c, a, b in loop_waits:
            totals["loop_wait"] += b - a
            trace.held(c, a, b, totals["loop_held"])
        totals["service"] += woken - sent
        totals["to_loop"] += loop_woken - sent
        totals["loop_ran"] += loop_ran
        totals["client"] += running - woken
    totals["calls"] += len(inside)
    totals["slow"] += len(slow)
    return len(inside), sorted(slow, reverse=True)


def ms(ns):
    return f"{ns / 1e6:.2f}"


def show_held(title, held, limit=8):
    total = sum(held.values())
    print(f"  {title}: {ms(total)} ms")
    for name, ns in held.most_common(limit):
        print(f"    {ms(ns):>8} ms  {name}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dir")
    ap.add_argument("--over", type=float, default=0.5, help="ms: the calls to split (0.5)")
    args = ap.parse_args()
    totals = {"calls": 0, "slow": 0, "service": 0, "client": 0, "loop_wait": 0, "to_loop": 0, "loop_ran": 0,
              "client_held": collections.Counter(), "loop_held": collections.Counter()}
    found = sorted(glob.glob(os.path.join(args.dir, "first-*.json")))
    if not found:
        raise SystemExit(f"no first-N.json in {args.dir}: run bench/launch_install.sh with ECHO_TRACE={args.dir}")
    for marks in found:
        with open(marks) as f:
            probe = json.load(f)
        trace = Trace(marks[:-len(".json")] + ".data")
        n, slow = analyse(trace, [tuple(c) for c in probe["calls"]], str(probe["probe_tid"]),
                          int(args.over * 1e6), totals)
        print(f"{os.path.basename(marks)[:-5]}: {n} calls in the trace, {len(slow)} over {args.over} ms")
        for total, service, client in slow[:5]:
            print(f"  {ms(total)} ms = {ms(service)} until woken + {ms(client)} client wait")
    print(f"\nall runs: {totals['slow']} of {totals['calls']} calls over {args.over} ms; in them "
          f"{ms(totals['service'])} ms until woken and {ms(totals['client'])} ms of client wait")
    print(f"  until woken: {ms(totals['to_loop'])} ms until the request woke the connection thread, which then "
          f"waited for a processor {ms(totals['loop_wait'])} ms and ran {ms(totals['loop_ran'])} ms")
    show_held("held the processor while the connection thread waited", totals["loop_held"])
    show_held("held the probe's processor while it waited", totals["client_held"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
