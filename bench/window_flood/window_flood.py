#!/usr/bin/env python3
"""Flood time of a terminal in the real window, with the right sidebar closed and open on its
resources pane (run inside xvfb-run by run.sh; flood.js drives the page), and the CPU seconds of
the page's web process and of the app per flood. Prints the figures; no pass or fail on speed.

Usage: window_flood.py APP WORK_DIR MIB ROUNDS"""
import json
import os
import pathlib
import statistics
import sys
import threading
import time

from probe import run_benchmark


class CpuSampler:
    """CPU seconds used so far by the app and by the page's web process (the app's process group),
    sampled every 50 ms against the wall clock, so a run's CPU time can be read between the page's
    own start and end times: a second view on a busy machine, where wall time also counts the
    waits for a free core."""

    TICK = os.sysconf("SC_CLK_TCK")

    def __init__(self, group):
        self.group = group
        self.samples = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def totals(self):
        out = {}
        for entry in os.scandir("/proc"):
            if not entry.name.isdigit():
                continue
            try:
                stat = pathlib.Path(entry.path, "stat").read_text()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[2]) != self.group:
                continue
            kind = "page" if name.startswith("WebKitWebProc") else "app" if name.startswith("mirelkovan") else None
            if kind:
                out[kind] = out.get(kind, 0.0) + (int(fields[11]) + int(fields[12])) / self.TICK
        return out

    def run(self):
        while not self.done.wait(0.05):
            self.samples.append((time.time() * 1000, self.totals()))

    def close(self):
        self.done.set()
        self.thread.join()

    def at(self, ms, kind):
        """The kind's CPU seconds at wall time `ms` (the first sample at or after it)."""
        for when, totals in self.samples:
            if when >= ms:
                return totals.get(kind, 0.0)
        return self.samples[-1][1].get(kind, 0.0) if self.samples else 0.0


def main():
    app, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    mib, rounds = int(sys.argv[3]), int(sys.argv[4])
    params = {"hostId": "window-flood-bench", "bytes": mib * 1048576, "rounds": rounds}
    samplers = []

    def watcher(pid):
        samplers.append(CpuSampler(pid))
        return samplers[-1]

    report, sshd = run_benchmark(app, work, params, "flood.js", 120 + 60 * (2 * rounds + 1) * max(1, mib // 25),
                                 watcher)
    sshd.stop()
    runs = report.get("runs") or []
    for r in runs:
        if "startedAt" in r and samplers:
            for kind in ("page", "app"):
                r[f"{kind}Cpu"] = samplers[-1].at(r["endedAt"], kind) - samplers[-1].at(r["startedAt"], kind)
    (work / "report.json").write_text(json.dumps(report, indent=2))
    closed = [r["seconds"] for r in runs if not r["sidebar"]]
    opened = [r["seconds"] for r in runs if r["sidebar"]]
    if report.get("failure") or not closed or not opened:
        print(f"window flood: failed: {report.get('failure') or runs}")
        return 1
    base, side = statistics.median(closed), statistics.median(opened)
    print(f"window flood ({mib} MiB, {len(closed)}+{len(opened)} runs, terminal {report.get('size')}): "
          f"sidebar closed median {base:.2f} s {[round(s, 2) for s in closed]}, "
          f"open on resources median {side:.2f} s {[round(s, 2) for s in opened]}, "
          f"growth {100 * (side - base) / base:+.1f} %")
    used = {kind: [statistics.median(r.get(f"{kind}Cpu", 0) for r in runs if r["sidebar"] == shown)
                   for shown in (False, True)] for kind in ("page", "app")}
    print(f"window flood CPU seconds per flood (medians, closed / open): "
          f"page {used['page'][0]:.2f} / {used['page'][1]:.2f} "
          f"({100 * (used['page'][1] - used['page'][0]) / max(used['page'][0], 1e-9):+.1f} %), "
          f"app {used['app'][0]:.2f} / {used['app'][1]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
