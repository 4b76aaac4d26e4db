#!/usr/bin/env python3
"""Where the time goes during a flood, in the real window (run inside xvfb-run by run.sh): for each
renderer, a 100 MB flood of 200-column lines and a few seconds of `yes` in a fresh tab
(profile.js), with every thread's CPU time of the app and its web processes read at the start and
end of each (per-thread /proc stat), grouped by thread name, beside xterm's own parse and render
time measured in the page. Prints a table per run; no pass or fail.

Usage: profile.py APP WORK_DIR FLOOD_MB MODES(comma-separated: auto,dom) YES_SECONDS"""
import json
import os
import pathlib
import re
import sys

from probe import MarkWatch, _descendants, run_benchmark

MB = 1_000_000
TICK = os.sysconf("SC_CLK_TCK")


def thread_times(root):
    """{(process, thread): CPU seconds} for `root` and every process below it. Numbered threads of
    one kind (llvmpipe-0..n, pool workers) keep their own entries; group_of() joins them."""
    out = {}
    for pid in [root] + _descendants(root):
        try:
            pname = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                stat = pathlib.Path(f"/proc/{pid}/task/{tid}/stat").read_text()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            main = tid == str(pid)
            key = (f"{pname}[{pid}]", "main thread" if main else f"{name}#{tid}")
            out[key] = (int(fields[11]) + int(fields[12])) / TICK
    return out


def group_of(thread):
    if thread == "main thread":
        return thread
    name = thread.split("#")[0]
    return re.sub(r"[-:]?\d+$", "", name) or name


class ThreadWatch(MarkWatch):
    """Answers the page's marks with every thread's CPU time and the load average."""

    def __init__(self, pid, request_dir):
        super().__init__(request_dir, lambda: (thread_times(pid), os.getloadavg()[0]))

    def between(self, first, second):
        """({(process, group): (CPU %, threads)}, seconds, load) between two marks."""
        (t0, (a, load0)), (t1, (b, load1)) = self.marks[first], self.marks[second]
        wall = t1 - t0
        groups = {}
        for key, cpu in b.items():
            used = cpu - a.get(key, 0.0)
            process = re.sub(r"\[\d+\]$", "", key[0])
            g = (process, group_of(key[1]))
            pct, n = groups.get(g, (0.0, 0))
            groups[g] = (pct + 100 * used / wall, n + 1)
        return groups, wall, max(load0, load1)


def print_run(label, groups, wall, load, page, megabytes):
    total = {}
    for (process, _), (pct, _) in groups.items():
        total[process] = total.get(process, 0) + pct
    cpu = sum(total.values()) * wall / 100
    print(f"  {label}: {wall:.2f} s wall, load {load:.2f}; {cpu / megabytes:.3f} CPU s per MB in all, web process "
          f"main thread {groups.get(('WebKitWebProces', 'main thread'), (0, 0))[0] * wall / 100 / megabytes:.3f}")
    for process in sorted(total, key=lambda p: -total[p]):
        if total[process] < 1:
            continue
        rows = sorted(((g, v) for g, v in groups.items() if g[0] == process and v[0] >= 1), key=lambda x: -x[1][0])
        parts = ", ".join(f"{g[1]} {pct:.0f} %" + (f" ({n} threads)" if n > 1 else "") for g, (pct, n) in rows)
        print(f"    {process}: {total[process]:.0f} % of one CPU: {parts}")
    busy = page["parseMs"] + page["renderMs"]
    print(f"    page (xterm, main thread): parse {100 * page['parseMs'] / 1000 / wall:.0f} %, render "
          f"{100 * page['renderMs'] / 1000 / wall:.0f} % ({page['frames']} frames, "
          f"{page['renderMs'] / max(page['frames'], 1):.1f} ms each), parse+render {100 * busy / 1000 / wall:.0f} %; "
          f"parse rate {page['bytes'] / max(page['parseMs'], 1e-9) / 1000:.1f} MB/s of pure parsing; "
          f"xterm backlog peak {page['maxPending'] / 1e6:.2f} M characters; timer gaps median "
          f"{page['gaps']['median']:.1f} ms, p95 {page['gaps']['p95']:.1f} ms, worst {page['gaps']['worst']:.0f} ms")
    if "pacing" in page:
        w = page["pacing"]["asked"]
        print(f"    pacing: {len(w)} windows asked" + (f", last {w[-1]}, smallest {min(w)}, largest {max(w)} bytes"
                                                       if w else ""))


def main():
    app, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    flood_mb, modes, yes_s = int(sys.argv[3]), sys.argv[4].split(","), float(sys.argv[5])
    requests = work / "requests"
    requests.mkdir()
    params = {"hostId": "profile-bench", "floodBytes": flood_mb * MB, "modes": modes, "yesMs": int(yes_s * 1000),
              "requestDir": str(requests), "markWaitMs": 300}
    watches = []

    def watcher(pid):
        watches.append(ThreadWatch(pid, requests))
        return watches[-1]

    report, sshd = run_benchmark(app, work, params, "profile.js", 300 + len(modes) * (60 + 3 * flood_mb), watcher)
    sshd.stop()
    if report.get("failure"):
        print(f"flood profile: failed: {report['failure']}")
        return 1
    watch = watches[-1]
    print(f"flood profile: the window draws on the {report.get('rendering')} (MIRELKOVAN_RENDERING="
          f"{os.environ.get('MIRELKOVAN_RENDERING', 'as the display GL says')})")
    for m in report["modes"]:
        print(f"flood profile, renderer {m['mode']} (terminal {m['size'][0]}x{m['size'][1]}, "
              f"{m['canvases']} canvases in the pane):")
        groups, wall, load = watch.between(f"start-flood-{m['mode']}", f"end-flood-{m['mode']}")
        print_run(f"{flood_mb} MB flood in {m['floodSeconds']:.2f} s = {flood_mb / m['floodSeconds']:.1f} MB/s",
                  groups, wall, load, m["flood"], flood_mb)
        groups, wall, load = watch.between(f"start-yes-{m['mode']}", f"end-yes-{m['mode']}")
        print_run(f"yes for {yes_s:.0f} s then Ctrl+C (prompt back in {m['ctrlC']:.0f} ms), "
                  f"{m['yes']['bytes'] / 1e6 / m['yesSeconds']:.1f} MB/s parsed", groups, wall, load, m["yes"],
                  max(m["yes"]["bytes"] / 1e6, 1e-3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
