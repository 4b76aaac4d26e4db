#!/usr/bin/env python3
"""Flood time of a terminal in the real window, with the right sidebar closed and open on its
resources pane (run inside xvfb-run by run.sh). A loopback sshd, the test-probe build of the app
on a temporary HOME; a first run saves the host, a second opens a tab on it and floods it
(flood.js). Prints the figures; no pass or fail on speed.

Usage: window_flood.py APP WORK_DIR MIB ROUNDS"""
import json
import pathlib
import os
import statistics
import sys
import threading
import time

here = pathlib.Path(__file__).resolve().parent
e2e_dir = here.parent.parent / "tests" / "e2e"
sys.path.insert(0, str(e2e_dir))
sys.path.insert(0, str(e2e_dir.parent / "support"))
from e2e import app_environment, start_app, stop_app  # noqa: E402
from sshd import Sshd  # noqa: E402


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

    def stop(self):
        self.done.set()
        self.thread.join()

    def at(self, ms, kind):
        """The kind's CPU seconds at wall time `ms` (the first sample at or after it)."""
        for when, totals in self.samples:
            if when >= ms:
                return totals.get(kind, 0.0)
        return self.samples[-1][1].get(kind, 0.0) if self.samples else 0.0


def run_phase(app, work, phase, params, timeout, sample_cpu=False):
    """The phase's report, and the CPU sampler of its processes when asked for."""
    env, _ = app_environment(work)
    out = work / f"probe-{phase}"
    out.mkdir()
    script = work / "flood.js"
    script.write_text(f"const params = {json.dumps(params)};\n" + (here / "flood.js").read_text())
    env.update(MK_TEST_PROBE_DIR=str(out), MK_TEST_PROBE_SCRIPT=str(script), MK_TEST_PROBE_PHASE=phase)
    proc = start_app(app, env, work / f"app-{phase}.log")
    sampler = CpuSampler(proc.pid) if sample_cpu else None
    report = None
    try:
        end = time.monotonic() + timeout
        while time.monotonic() < end and proc.poll() is None:
            if (out / "main.json").exists():
                report = json.loads((out / "main.json").read_text())
                break
            time.sleep(0.2)
    finally:
        if sampler:
            sampler.stop()
        stop_app(proc)
    return report or {"failure": f"no report from phase {phase} within {timeout} s"}, sampler


def main():
    app, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    mib, rounds = int(sys.argv[3]), int(sys.argv[4])
    sshd = Sshd(work / "sshd")
    sshd.start()
    try:
        params = {"port": sshd.port, "user": sshd.user, "password": sshd.password, "bytes": mib * 1048576,
                  "rounds": rounds, "progress": str(work / "progress.txt")}
        seeded, _ = run_phase(app, work, "1", params, 60)
        if not seeded.get("seeded"):
            print(f"window flood: the host was not saved: {seeded}")
            return 1
        report, cpu = run_phase(app, work, "2", params, 120 + 60 * (2 * rounds + 1) * max(1, mib // 25),
                                sample_cpu=True)
    finally:
        sshd.stop()
    runs = report.get("runs") or []
    for r in runs:
        if "startedAt" in r:
            for kind in ("page", "app"):
                r[f"{kind}Cpu"] = cpu.at(r["endedAt"], kind) - cpu.at(r["startedAt"], kind)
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
