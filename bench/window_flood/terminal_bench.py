#!/usr/bin/env python3
"""The terminal under heavy output, in the real window (run inside xvfb-run by run.sh): a
loopback sshd, the test-probe build of the app on a temporary HOME; a first run saves the host,
a second one measures (terminal.js) while this program reads the memory (PSS) of the app
and its web processes whenever the page asks, and samples it in between. The anchors run in the
same X server: alacritty and a VTE terminal (sakura) running the same flood locally, OpenSSH's
client with a pty into /dev/null, and an empty web view window for memory. An anchor that is not
installed is named so. Prints every figure with its anchor and ratio; no pass or fail on speed.

Usage: terminal_bench.py APP EMPTY_WEBVIEW WORK_DIR FLOOD_MIB BIG_MIB CYCLES [STABILITY_RUNS]"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

from probe import MarkWatch, _descendants, app_environment, run_benchmark, stop_app  # noqa: E402

MB = 1_000_000
MIB = 1 << 20


# --- memory ---------------------------------------------------------------------------------

def pss_kib(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def tree_pss_mib(pid):
    """PSS of a process and everything below it (the web and network processes), in MiB."""
    return sum(pss_kib(p) for p in [pid] + _descendants(pid)) / 1024


class MemoryWatch(MarkWatch):
    """Answers the page's memory marks with the tree's PSS and samples it in between, for peaks
    (and the load average, printed with the figures)."""

    def __init__(self, pid, request_dir):
        self.pid, self.samples, self.loads = pid, [], []
        super().__init__(request_dir, lambda: tree_pss_mib(pid), self.take_sample)

    def take_sample(self):
        self.samples.append((time.monotonic(), tree_pss_mib(self.pid)))
        self.loads.append(os.getloadavg()[0])

    def peak_between(self, first, second):
        if first not in self.marks or second not in self.marks:
            return None
        t0, t1 = self.marks[first][0], self.marks[second][0]
        inside = [m for t, m in self.samples if t0 <= t <= t1] + [self.marks[second][1]]
        return max(inside)


def empty_webview_pss(tool, env, work):
    """PSS of an empty web view window once it has settled (None when the tool is missing)."""
    if not tool or not os.access(tool, os.X_OK):
        return None
    with open(work / "empty-webview.log", "wb") as log:
        proc = subprocess.Popen([str(tool)], env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        time.sleep(6)
        return tree_pss_mib(proc.pid) if proc.poll() is None else None
    finally:
        stop_app(proc)


# --- anchors for the flood -------------------------------------------------------------------

FLOOD = "head -c {n} /dev/zero | tr '\\0' a | fold -w 200; echo END-MARK"


def terminal_flood(argv_for, n, env, work, name):
    """Seconds a terminal takes to take in the flood (its shell's own clock), or None."""
    done = work / f"{name}.times"
    script = work / f"{name}.sh"
    script.write_text(f"#!/bin/sh\nt0=$(date +%s.%N)\n{FLOOD.format(n=n)}\nt1=$(date +%s.%N)\n"
                      f"echo \"$t0 $t1\" > '{done}'\nsleep 1\n")
    script.chmod(0o755)
    with open(work / f"{name}.log", "wb") as log:
        proc = subprocess.Popen(argv_for(str(script)), env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        end = time.monotonic() + 600
        while time.monotonic() < end and not done.exists() and proc.poll() is None:
            time.sleep(0.1)
        time.sleep(0.2)
        if not done.exists():
            return None
        t0, t1 = map(float, done.read_text().split())
        return t1 - t0
    finally:
        stop_app(proc)


def ssh_tty_flood(sshd, n, work):
    """OpenSSH's client with a pty, the same flood into /dev/null (the password by askpass)."""
    if not shutil.which("ssh"):
        return None
    askpass = work / "askpass.sh"
    askpass.write_text(f"#!/bin/sh\necho '{sshd.password}'\n")
    askpass.chmod(0o700)
    env = dict(os.environ, SSH_ASKPASS=str(askpass), SSH_ASKPASS_REQUIRE="force", DISPLAY=os.environ.get("DISPLAY", ":0"))
    cmd = ["ssh", "-tt", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
           "-o", "LogLevel=ERROR", "-o", "PubkeyAuthentication=no", "-p", str(sshd.port),
           f"{sshd.user}@127.0.0.1", FLOOD.format(n=n)]
    t0 = time.monotonic()
    with open(os.devnull, "wb") as null:
        rc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=null, stderr=subprocess.DEVNULL,
                            timeout=600).returncode
    return time.monotonic() - t0 if rc == 0 else None


def ms(values):
    return f"median {statistics.median(values):.1f} ms, worst {max(values):.1f} ms"


def ratio(value, anchor):
    return f"{value / anchor:.2f}x" if value and anchor else "n/a"


def main():
    app, tool, work = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    flood_mib, big_mib, cycles = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    stability = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    flood_bytes, big_bytes = flood_mib * MB, big_mib * MB
    requests = work / "requests"
    requests.mkdir()
    params = {"hostId": "terminal-bench", "floodBytes": flood_bytes, "bigBytes": big_bytes, "cycles": cycles,
              "floodRounds": 3, "keys": 30, "replies": 20, "interruptAfterMs": [2000, 7000],
              "stability": stability, "requestDir": str(requests), "markWaitMs": 1500, "settleMs": 5000}
    budget = 600 + 3 * (flood_mib + big_mib) + 120 * cycles + 400 * stability
    watches = []

    def watcher(pid):
        watches.append(MemoryWatch(pid, requests))
        return watches[-1]

    report, sshd = run_benchmark(app, work, params, "terminal.js", budget, None if stability else watcher)
    anchors = {}
    try:
        if not stability and not report.get("failure"):
            env, _ = app_environment(work)
            anchors["webview"] = empty_webview_pss(tool, env, work)
            for name, argv in (("alacritty", lambda s: ["alacritty", "-e", s]),
                               ("vte", lambda s: ["sakura", "-x", s])):
                exe = argv("x")[0]
                anchors[name] = terminal_flood(argv, flood_bytes, env, work, name) if shutil.which(exe) else "missing"
            anchors["ssh"] = ssh_tty_flood(sshd, flood_bytes, work)
    finally:
        sshd.stop()
    if report.get("failure"):
        print(f"terminal bench: failed: {report['failure']}")
        return 1
    if stability:
        runs = report.get("stability") or []
        print(f"terminal stability: {len(runs)} of {stability} flood runs with typing and Ctrl+C, app alive: "
              f"{report.get('alive')}; worst echo {max(r['echoWorst'] for r in runs):.0f} ms, "
              f"Ctrl+C to prompt worst {max(r['ctrlC'] for r in runs):.0f} ms")
        return 0 if report.get("alive") and len(runs) == stability else 1
    return print_figures(report, watches[-1], anchors, flood_mib, big_mib)


def print_figures(r, watch, anchors, flood_mib, big_mib):
    loads = sorted(watch.loads) or [os.getloadavg()[0]]
    print(f"terminal bench (terminal {r.get('size')}, drawn on the {r.get('rendering')}, flood {flood_mib} MB, "
          f"big flood {big_mib} MB; 1-minute load average over the run: median {statistics.median(loads):.2f}, "
          f"max {loads[-1]:.2f}, now {os.getloadavg()[0]:.2f}):")
    # The flood's time into the buffer, against the anchors.
    best = min(r["floodSeconds"])
    rate = flood_mib / best
    print(f"  {flood_mib} MB flood into the xterm buffer: best {best:.2f} s "
          f"{[round(s, 2) for s in r['floodSeconds']]} = {rate:.1f} MB/s")
    for name, label in (("alacritty", "alacritty"), ("vte", "VTE terminal (sakura)"), ("ssh", "ssh -tt > /dev/null")):
        a = anchors.get(name)
        if a == "missing":
            print(f"    anchor {label}: not installed")
        elif a is None:
            print(f"    anchor {label}: failed to run")
        else:
            print(f"    anchor {label}: {a:.2f} s; ours/anchor {ratio(best, a)}"
                  + (" (goal <= 1.00x)" if name == "alacritty" else " (goal <= 1.00x, never slower)" if name == "vte" else ""))
    # A second tab during the flood.
    print(f"  keystroke echo in a second tab during the flood: {ms(r['echoFlood'])} (goal median < 30, worst < 100);"
          f" anchor idle: {ms(r['echoIdle'])}; median ratio "
          f"{ratio(statistics.median(r['echoFlood']), statistics.median(r['echoIdle']))}"
          + ("" if r.get("measuredDuringFlood") else " [the flood ended before the last key]"))
    print(f"  command answer during the flood: {ms(r['replyFlood'])} (goal < 50); anchor idle: {ms(r['replyIdle'])};"
          f" worst ratio {ratio(max(r['replyFlood']), max(r['replyIdle']))}")
    for c in r["ctrlC"]:
        print(f"  Ctrl+C after {c['after'] / 1000:.1f} s of yes: prompt back in {c['ms']:.0f} ms (goal < 300 ms; "
              f"ratio to goal {c['ms'] / 300:.2f}x)")
    # 1 GB floods: memory growth and every byte.
    for b in r["big"]:
        before = watch.marks.get(f"before-{b['name']}", (0, None))[1]
        peak = watch.peak_between(f"before-{b['name']}", f"after-{b['name']}")
        growth = peak - before if peak is not None and before is not None else None
        lost = b["expected"] - b["counted"]
        print(f"  {big_mib} MB flood ({b['name']}): {b['seconds']:.1f} s = {big_mib / b['seconds']:.1f} MB/s; PSS before "
              f"{before:.0f} MiB, peak {peak:.0f} MiB, growth {growth:+.0f} MiB (goal < 50); "
              f"characters {b['counted']} of {b['expected']} ({'none lost' if lost == 0 else f'{lost} LOST'}), END-MARK seen")
    # Memory of five tabs, against the empty web view window.
    webview = anchors.get("webview")
    app_mem = watch.marks.get("app", (0, None))[1]
    five = [watch.marks[f"five-tabs-{c}"][1] for c in r["memoryCycles"]]
    closed = [watch.marks[f"closed-{c}"][1] for c in r["memoryCycles"]]
    print(f"  memory: empty app {app_mem:.0f} MiB; anchor empty web view window "
          + (f"{webview:.0f} MiB (app/anchor {ratio(app_mem, webview)})" if webview else "not built"))
    print(f"  five SSH tabs (seq 1 10000 each): {five[0]:.0f} MiB = {ratio(five[0], webview)} the empty web view "
          f"(goal <= 1.5x); per tab {(five[0] - app_mem) / 5:.1f} MiB")
    print(f"  after closing them: {closed[0]:.0f} MiB = {100 * (closed[0] - app_mem) / app_mem:+.1f} % of the level "
          f"before (goal within 10 %)")
    print(f"  {len(closed)} open/close cycles, closed levels: {[round(c) for c in closed]} MiB; five-tab levels "
          f"{[round(f) for f in five]} MiB; drift {closed[-1] - closed[0]:+.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
