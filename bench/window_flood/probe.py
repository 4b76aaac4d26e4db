"""What the real-window benchmarks share (run inside xvfb-run): a loopback sshd, the test-probe
build of the app on a temporary HOME, a first run that saves the host and a second that runs a
benchmark script of this folder (common.js in front of it) and waits for its report."""
import json
import pathlib
import sys
import threading
import time

here = pathlib.Path(__file__).resolve().parent
e2e_dir = here.parent.parent / "tests" / "e2e"
sys.path.insert(0, str(e2e_dir))
sys.path.insert(0, str(e2e_dir.parent / "support"))
from e2e import app_environment, start_app, stop_app  # noqa: E402,F401
from sshd import Sshd, _descendants  # noqa: E402,F401


class MarkWatch:
    """Answers the page's marks (request files that mark() in common.js writes) with measure(),
    kept by name with the time, and calls sample(), if given, every quarter second in between."""

    def __init__(self, request_dir, measure, sample=None):
        self.dir, self.measure, self.sample = request_dir, measure, sample
        self.marks, self.seen = {}, set()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        last_sample = 0
        while not self.stop.is_set():
            for req in sorted(self.dir.glob("req-*.json")):
                if req.name in self.seen:
                    continue
                try:
                    name = json.loads(req.read_text())["name"]
                except (OSError, ValueError, KeyError):
                    continue  # still being written
                self.seen.add(req.name)
                self.marks[name] = (time.monotonic(), self.measure())
            if self.sample and time.monotonic() - last_sample > 0.25:
                last_sample = time.monotonic()
                self.sample()
            time.sleep(0.02)

    def close(self):
        self.stop.set()
        self.thread.join()


def run_phase(app, work, phase, params, script, timeout, watcher=None):
    """Runs the app once with `script` for `phase`; answers its report ({"failure": ...} when it
    gave none) with "alive": whether the app still ran at the end. `watcher(pid)`, if given,
    starts something that watches the app and is closed afterwards."""
    env, _ = app_environment(work)
    out = work / f"probe-{phase}"
    out.mkdir()
    body = work / f"{script}-{phase}.js"
    body.write_text(f"const params = {json.dumps(params)};\n" + (here / "common.js").read_text()
                    + (here / script).read_text())
    env.update(MK_TEST_PROBE_DIR=str(out), MK_TEST_PROBE_SCRIPT=str(body), MK_TEST_PROBE_PHASE=phase)
    proc = start_app(app, env, work / f"app-{phase}.log")
    watch = watcher(proc.pid) if watcher else None
    report = None
    try:
        end = time.monotonic() + timeout
        while time.monotonic() < end and proc.poll() is None:
            if (out / "main.json").exists():
                report = json.loads((out / "main.json").read_text())
                break
            time.sleep(0.2)
        if report is None:
            why = f"the app ended ({proc.returncode})" if proc.poll() is not None else f"no report within {timeout} s"
            report = {"failure": why}
        report["alive"] = proc.poll() is None
    finally:
        stop_app(proc)
        if watch:
            watch.close()
    return report


def run_benchmark(app, work, params, script, timeout, watcher=None):
    """Starts the sshd, saves the host (phase 1) and runs `script` (phase 2); answers the report
    (also kept in report.json) and the sshd, still running for anchors: the caller stops it."""
    sshd = Sshd(work / "sshd")
    sshd.start()
    params = dict(params, port=sshd.port, user=sshd.user, password=sshd.password,
                  progress=str(work / "progress.txt"))
    try:
        seeded = run_phase(app, work, "1", params, script, 90)
        if not seeded.get("seeded"):
            return {"failure": f"the host was not saved: {seeded}"}, sshd
        report = run_phase(app, work, "2", params, script, timeout, watcher)
    except BaseException:
        sshd.stop()
        raise
    (work / "report.json").write_text(json.dumps(report, indent=2))
    return report, sshd
