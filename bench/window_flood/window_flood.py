#!/usr/bin/env python3
"""Flood time of a terminal in the real window, with the right sidebar closed and open on its
resources pane (run inside xvfb-run by run.sh). A loopback sshd, the test-probe build of the app
on a temporary HOME; a first run saves the host, a second opens a tab on it and floods it
(flood.js). Prints the figures; no pass or fail on speed.

Usage: window_flood.py APP WORK_DIR MIB ROUNDS"""
import json
import pathlib
import statistics
import sys
import time

here = pathlib.Path(__file__).resolve().parent
e2e_dir = here.parent.parent / "tests" / "e2e"
sys.path.insert(0, str(e2e_dir))
sys.path.insert(0, str(e2e_dir.parent / "support"))
from e2e import app_environment, start_app, stop_app  # noqa: E402
from sshd import Sshd  # noqa: E402


def run_phase(app, work, phase, params, timeout):
    env, _ = app_environment(work)
    out = work / f"probe-{phase}"
    out.mkdir()
    script = work / "flood.js"
    script.write_text(f"const params = {json.dumps(params)};\n" + (here / "flood.js").read_text())
    env.update(MK_TEST_PROBE_DIR=str(out), MK_TEST_PROBE_SCRIPT=str(script), MK_TEST_PROBE_PHASE=phase)
    proc = start_app(app, env, work / f"app-{phase}.log")
    report = None
    try:
        end = time.monotonic() + timeout
        while time.monotonic() < end and proc.poll() is None:
            if (out / "main.json").exists():
                report = json.loads((out / "main.json").read_text())
                break
            time.sleep(0.2)
    finally:
        stop_app(proc)
    return report or {"failure": f"no report from phase {phase} within {timeout} s"}


def main():
    app, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    mib, rounds = int(sys.argv[3]), int(sys.argv[4])
    sshd = Sshd(work / "sshd")
    sshd.start()
    try:
        params = {"port": sshd.port, "user": sshd.user, "password": sshd.password, "bytes": mib * 1048576,
                  "rounds": rounds, "progress": str(work / "progress.txt")}
        seeded = run_phase(app, work, "1", params, 60)
        if not seeded.get("seeded"):
            print(f"window flood: the host was not saved: {seeded}")
            return 1
        report = run_phase(app, work, "2", params, 120 + 60 * (2 * rounds + 1) * max(1, mib // 25))
    finally:
        sshd.stop()
    (work / "report.json").write_text(json.dumps(report, indent=2))
    runs = report.get("runs") or []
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
