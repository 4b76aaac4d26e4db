#!/usr/bin/env python3
"""End to end in the real window (run by run.sh inside xvfb-run): a loopback sshd, a scripted
loopback AI endpoint (ai_endpoint.py), a loopback web server behind a local forward, the test build of the app on a temporary HOME, the scenario (scenario.js) run in the page by the test probe, and
this program as the person's hands: it carries out the page's requests (clicks, typing, a
screenshot) as real X input, and fetches through the forwarded port when asked. Then judges the page's record, the known-hosts file and the
database. A second run of the app on the same data (reload.js) opens an SSH tab and a Local tab,
right-clicks, and reloads the page: no menu offers navigation, and nothing of the old page keeps
running. Prints one line per check and 'N passed, N failed'.

Usage: e2e.py APP WORK_DIR"""
import base64
import json
import math
import os
import pathlib
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import urllib.request

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "support"))
from checks import check, summary  # noqa: E402
from sshd import Sshd, SshdError  # noqa: E402
from xinput import XInput  # noqa: E402
from ai_endpoint import AiEndpoint  # noqa: E402

APP_DATA = "dev.mirelkovan.app"
LOCAL_PROMPT = "mk-local$ "  # the prompt of the Local host's shell
HOST_LABEL = "loopback e2e"
BACKUP_NAME = "backup.json"
REPORT_WAIT = 300  # seconds for the whole scenario; each page step has its own bounded wait
STEP_WAIT = 60  # seconds without a new request or the report before giving up



def app_environment(work):
    home = work / "home"
    runtime = work / "runtime"
    home.mkdir(parents=True, exist_ok=True)
    runtime.mkdir(mode=0o700, exist_ok=True)
    env = dict(os.environ)
    env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_CONFIG_HOME=str(home / ".config"), XDG_RUNTIME_DIR=str(runtime),
               # Test environment only: no accessibility bus, software rendering, and WebKit's
               # sandbox off when running as root (it cannot set up its namespaces there).
               NO_AT_BRIDGE="1", LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               # The Local host's shell: a plain one with a prompt the scenario knows.
               SHELL="/bin/sh", PS1=LOCAL_PROMPT)
    env.pop("ENV", None)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    env.pop("WAYLAND_DISPLAY", None)
    return env, home / ".local/share" / APP_DATA


def start_app(app, env, log_path):
    """The app in its own process group, its output in `log_path`."""
    with open(log_path, "wb") as log:
        return subprocess.Popen([str(app)], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)


def stop_app(proc):
    """Ends the app's process group if it still runs: politely, then for good after 10 s."""
    if proc.poll() is not None:
        return
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


class Driver:
    """Carries out the page's numbered requests in order."""

    def __init__(self, requests, work, xin):
        self.requests = requests
        self.work = work
        self.x = xin
        self.next = 1
        self.last_activity = time.monotonic()
        self.log = []

    def poll(self):
        path = self.requests / f"req-{self.next:04d}.json"
        if not path.exists():
            return False
        try:
            action = json.loads(path.read_text())
        except (OSError, json.JSONDecodeError):
            return False  # still being written
        self.perform(action)
        self.log.append(action)
        self.next += 1
        self.last_activity = time.monotonic()
        return True

    def perform(self, a):
        kind = a["kind"]
        if kind == "calibrate":
            self.x.move(a["x"], a["y"])
            self.x.focus_window_under_pointer()
        elif kind == "click":
            self.x.click(a["x"], a["y"], count=a.get("count", 1), button=a.get("button", 1))
        elif kind == "type":
            self.x.type_text(a["text"])
        elif kind == "keys":
            self.x.combo(a["keys"])
        elif kind == "fetch":
            # A client of the forwarded port; its outcome goes to a file the page reads back.
            try:
                with urllib.request.urlopen(a["url"], timeout=20) as reply:
                    text = reply.read().decode("utf-8", "replace")
            except (OSError, ValueError) as e:
                text = f"fetch failed: {e}"
            pathlib.Path(a["out"]).write_text(text)
        elif kind == "screenshot":
            self.x.screenshot(self.work / f"screen-{a['name']}.png")
            if a.get("view"):
                self.x.screenshot(self.work / f"view-{a['name']}.png", tuple(int(v) for v in a["view"]))
        else:
            raise RuntimeError(f"unknown request {a!r}")


AI_KEY = "sk-e2e-not-a-secret"
AI_MODEL = "e2e-model"
AI_QUESTION = "say hello"


def sftp_files(work, sshd):
    """A file in the test user's home to download, and a local one to upload, named after the
    sshd's port so that runs side by side do not meet."""
    import pwd
    import random
    home = pathlib.Path(pwd.getpwnam(sshd.user).pw_dir)
    rng = random.Random(sshd.port)
    remote = home / f"mk-e2e-down-{sshd.port}.bin"
    remote.write_bytes(bytes(rng.getrandbits(8) for _ in range(300_000)))
    os.chown(remote, pwd.getpwnam(sshd.user).pw_uid, pwd.getpwnam(sshd.user).pw_gid)
    upload = work / f"mk-e2e-up-{sshd.port}.bin"
    upload.write_bytes(bytes(rng.getrandbits(8) for _ in range(200_000)))
    return {"remote": remote, "download": work / "sftp-downloaded.bin", "upload": upload,
            "uploaded": home / upload.name}


class WebServer:
    """A loopback HTTP server of one file: the destination of the forwarding step."""

    def __init__(self, folder, port):
        import functools
        import http.server
        import threading
        folder.mkdir(parents=True, exist_ok=True)
        self.name = "forwarded.txt"
        self.text = f"served through the forward to port {port}\n"
        (folder / self.name).write_text(self.text)
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(folder))
        handler.log_message = lambda *args: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.port = port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_scenario(app, work, sshd, ai, sftp, web):
    env, data_dir = app_environment(work)
    requests = work / "requests"
    requests.mkdir()
    params = {"requestDir": str(requests), "port": sshd.port, "user": sshd.user, "password": sshd.password,
              "label": HOST_LABEL, "backupPath": str(work / BACKUP_NAME), "aiBaseUrl": ai.base_url,
              "aiKey": AI_KEY, "aiModel": AI_MODEL, "aiQuestion": AI_QUESTION,
              "sftpRemoteName": sftp["remote"].name, "sftpDownloadPath": str(sftp["download"]),
              "sftpUploadPath": str(sftp["upload"]), "sftpUploadName": sftp["upload"].name,
              "localPrompt": LOCAL_PROMPT, "webPort": web.port, "webFile": web.name,
              "forwardPort": free_port(), "fetchOut": str(work / "fetched.txt")}
    report, why, sessions_after, shells_after, elapsed = run_page_script(
        app, env, work, "scenario", params, sshd)
    return report, why, sessions_after, shells_after, data_dir, elapsed


def run_page_script(app, env, work, name, params, sshd):
    """Runs the app with NAME.js (after page_helpers.js) as the main window's probe script and
    carries out its requests until its report; then waits (bounded) for the server's sessions
    and the app's shells to be gone. Request files, the probe's report and the app's output go to
    folders and files under WORK named after the script."""
    requests = pathlib.Path(params["requestDir"])
    probe_out = work / f"probe-{name}"
    probe_out.mkdir()
    script = work / f"{name}.js"
    script.write_text(f"const params = {json.dumps(params)};\n" + (here / "page_helpers.js").read_text()
                      + (here / f"{name}.js").read_text())
    env = dict(env, MK_TEST_PROBE_DIR=str(probe_out), MK_TEST_PROBE_SCRIPT=str(script), MK_TEST_PROBE_PHASE="1")

    xin = XInput()
    driver = Driver(requests, work, xin)
    started = time.monotonic()
    proc = start_app(app, env, work / f"app-{name}.log")
    report, why = None, None
    sessions_after, shells_after = None, None
    try:
        report_file = probe_out / "main.json"
        while True:
            if driver.poll():
                continue
            if report_file.exists():
                report = json.loads(report_file.read_text())
                break
            if proc.poll() is not None:
                why = f"the app exited with status {proc.returncode} before the {name} script ended"
                break
            if time.monotonic() - started > REPORT_WAIT:
                why = f"the {name} script did not finish within {REPORT_WAIT} s"
                break
            if time.monotonic() - driver.last_activity > STEP_WAIT:
                why = f"no request from the page for {STEP_WAIT} s after request {driver.next - 1}"
                break
            time.sleep(0.05)
        # The server side of the ended sessions goes too, and so do the ended local terminals'
        # shells (reaped: no zombie either).
        for _ in range(150):
            sessions_after = sshd.sessions()
            shells_after = child_processes(proc.pid, "sh")
            if not sessions_after and not shells_after:
                break
            time.sleep(0.1)
        if why is None and proc.poll() is not None:
            why = f"the app exited with status {proc.returncode} after the {name} script"
    finally:
        stop_app(proc)
        xin.close()
    elapsed = time.monotonic() - started
    (work / f"requests-{name}.log").write_text("\n".join(json.dumps(a) for a in driver.log) + "\n")
    return report, why, sessions_after, shells_after, elapsed


def run_reload(app, work, sshd):
    """The reload scenario on the data the main scenario left: an SSH tab and a Local tab, right
    clicks, then a reload of the page."""
    env, _ = app_environment(work)
    requests = work / "requests-reload"
    requests.mkdir()
    params = {"requestDir": str(requests), "user": sshd.user, "localPrompt": LOCAL_PROMPT}
    return run_page_script(app, env, work, "reload", params, sshd)


def child_processes(pid, comm):
    """The children of `pid` that run `comm`, zombies included, as (pid, state) pairs."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        fields = stat[stat.rfind(")") + 2:].split()
        if name == comm and fields[1] == str(pid):
            found.append((int(entry.name), fields[0]))
    return found


def read_hosts(data_dir, work):
    """The hosts table, from a copy of the database files (the WAL included)."""
    copy = work / "db-copy"
    copy.mkdir(exist_ok=True)
    for f in data_dir.glob("mirelkovan.db*"):
        shutil.copy2(f, copy / f.name)
    con = sqlite3.connect(copy / "mirelkovan.db")
    try:
        con.row_factory = sqlite3.Row
        return [dict(r) for r in con.execute("SELECT * FROM hosts")]
    finally:
        con.close()


def judge(report, why, sessions_after, data_dir, sshd, work):
    check("the scenario ran to its end", why is None and report is not None and "failure" not in report
          and "probeError" not in (report or {}) and (report or {}).get("steps", [])[-1:] == ["done"],
          why or (report or {}).get("failure") or (report or {}).get("probeError") or (report or {}).get("steps"))
    r = report or {}
    check("the page is 1200x800 in the window", r.get("view") == [1200, 800], r.get("view"))

    stored = [h for h in r.get("storedHosts") or [] if h.get("id") == r.get("hostId")]
    want = {"label": HOST_LABEL, "address": "127.0.0.1", "port": sshd.port, "username": sshd.user,
            "method": "password", "password": sshd.password, "group": r.get("groupField") or None}
    got = {k: stored[0].get(k) for k in want} if stored else None
    check("the editor saved the host as typed", got == want, f"{got} != {want}")
    check("the host's card shows user@address", f"{sshd.user}@127.0.0.1" in (r.get("cardText") or ""),
          r.get("cardText"))

    check("the host-key dialog showed the server's fingerprint", r.get("dialogFingerprint") == sshd.fingerprint,
          f"{r.get('dialogFingerprint')!r} != {sshd.fingerprint!r}")
    check("the host-key dialog names the key's type as ssh-keygen -l does",
          r.get("dialogFingerprintLabel") == f"{sshd.key_type} fingerprint is:",
          f"{r.get('dialogFingerprintLabel')!r} for {sshd.key_type}")
    check("the host-key dialog names the address", "127.0.0.1" in (r.get("dialogText") or ""), r.get("dialogTitle"))
    check("the host-key dialog takes the keyboard focus", r.get("dialogTookFocus") is True)
    check("Enter and Ctrl+D in the dialog reach neither the terminal nor the tab", r.get("dialogAfterKeys") is True)
    check("one click selects the whole fingerprint", r.get("fingerprintSelection") == sshd.fingerprint,
          f"{r.get('fingerprintSelection')!r}")
    first = r.get("firstBuffer") or []
    check("hello-42 in the terminal's buffer", any(l.strip() == "hello-42" for l in first), first[-6:])
    check("the command line was typed as is", any("echo hello-$((6*7))" in l for l in first), first[-6:])
    check("the split made a second pane with its own session",
          len(r.get("panes") or []) == 2 and r.get("secondPane") not in (None, r.get("firstPane")), r.get("panes"))
    check("the remembered key was not asked again", r.get("secondDialog") is False, r.get("secondDialog"))
    second = r.get("secondBuffer") or []
    check("the second pane runs commands", any(l.strip() == "split-5" for l in second)
          and any(l.strip() == "Linux" for l in second), second[-6:])
    check("the first pane kept its buffer after the split", r.get("firstPaneKept") is True)
    area, boxes = r.get("tabArea"), r.get("paneBoxes") or []
    check("both panes fit in the tab, side by side",
          area is not None and len(boxes) == 2 and all(
              b["left"] >= area["left"] - 0.5 and b["right"] <= area["right"] + 0.5 and b["top"] >= area["top"] - 0.5
              and b["bottom"] <= area["bottom"] + 0.5 for b in boxes)
          and max(b["left"] for b in boxes) >= min(b["right"] for b in boxes), {"area": area, "panes": boxes})
    check("closing the tab ended the server-side sessions", sessions_after == [], sessions_after)
    check("a screenshot of the split tab", (work / "view-split.png").exists())
    check("a screenshot of the settings view", (work / "view-settings.png").exists())

    # Export, change, import: the backup restored the host as it was exported.
    backup_path = work / BACKUP_NAME
    try:
        backup = json.loads(backup_path.read_text())
    except (OSError, json.JSONDecodeError) as e:
        backup = {"unreadable": str(e)}
    exported = [h for h in backup.get("hosts") or [] if h.get("id") == r.get("hostId")]
    check("Export wrote the host to the chosen file", len(exported) == 1 and exported[0].get("label") == HOST_LABEL
          and exported[0].get("port") == sshd.port, backup)
    check("the backup file is private", backup_path.exists() and (backup_path.stat().st_mode & 0o077) == 0,
          oct(backup_path.stat().st_mode) if backup_path.exists() else "missing")
    check("Export said so", r.get("exportMessage") == "Data exported successfully!", r.get("exportMessage"))
    check("the host was changed after the export", "changed after the export" in (r.get("changedCardText") or ""),
          r.get("changedCardText"))
    check("Import said so", r.get("importMessage") == "Data imported successfully!", r.get("importMessage"))
    check("the host list shows the exported label after the import",
          HOST_LABEL in (r.get("importedCardText") or "")
          and "changed after the export" not in (r.get("importedCardText") or ""), r.get("importedCardText"))
    restored = [h for h in r.get("hostsAfterImport") or [] if h.get("id") == r.get("hostId")]
    check("the store holds the exported host again", len(restored) == 1 and restored[0].get("label") == HOST_LABEL
          and restored[0].get("password") == sshd.password, restored)

    # known_hosts.json in the app-data folder holds the server's key under "127.0.0.1:PORT".
    kh_path = data_dir / "known_hosts.json"
    try:
        known = json.loads(kh_path.read_text())
    except (OSError, json.JSONDecodeError) as e:
        known = {"unreadable": str(e)}
    entry = known.get(f"127.0.0.1:{sshd.port}") or {}
    check("known_hosts.json remembers 127.0.0.1:PORT with the server's fingerprint",
          entry.get("fingerprint_sha256") == sshd.fingerprint, known)
    check("known_hosts.json holds the server's public key", entry.get("public_key_openssh") == sshd.host_key_text,
          entry.get("public_key_openssh"))
    check("known_hosts.json has that one entry", list(known) == [f"127.0.0.1:{sshd.port}"], list(known))
    check("known_hosts.json is private", kh_path.exists() and (kh_path.stat().st_mode & 0o077) == 0,
          oct(kh_path.stat().st_mode) if kh_path.exists() else "missing")

    # mirelkovan.db holds the host, its password sealed: nowhere in the files in clear.
    try:
        rows = read_hosts(data_dir, work)
    except (OSError, sqlite3.Error) as e:
        rows = [{"unreadable": str(e)}]
    row = next((h for h in rows if h.get("id") == r.get("hostId")), {})
    remote_rows = [h for h in rows if h.get("method") != "local"]  # the Local host is added later
    check("mirelkovan.db holds the host", len(remote_rows) == 1 and row.get("address") == "127.0.0.1"
          and row.get("port") == sshd.port and row.get("username") == sshd.user and row.get("label") == HOST_LABEL,
          rows)
    check("the stored password is not the password", row.get("password") not in (None, "", sshd.password),
          row.get("password"))
    secret = sshd.password.encode()
    leaks = [f.name for f in data_dir.glob("mirelkovan.db*")
             if secret in f.read_bytes() or base64.b64encode(secret) in f.read_bytes()]
    check("the password is in no database file in clear", leaks == [] and any(data_dir.glob("mirelkovan.db")),
          leaks)
    logs = list((data_dir / "logs").glob("*")) if (data_dir / "logs").exists() else []
    leaks = [f.name for f in logs + [work / "app.log"] if f.is_file() and secret in f.read_bytes()]
    check("the password is in no log", leaks == [], leaks)


def format_bytes(n):
    """The page's byte text: 1024 steps up to TB, whole B and KB, one decimal from MB on."""
    if not n > 0:
        return "0 B"
    units = ["B", "KB", "MB", "GB", "TB"]
    index = min(len(units) - 1, max(0, int(math.floor(math.log(n) / math.log(1024)))))
    scale = 10 if index >= 2 else 1
    value = math.floor(n / 1024 ** index * scale + 0.5) / scale
    return f"{value:g} {units[index]}"


def judge_resources(r, work):
    """The sidebar's resources pane of the loopback tab shows this machine's cores and memory."""
    res = r.get("resources") or {}
    cores = len(os.sched_getaffinity(0))  # what nproc counts in the sshd's sessions
    with open("/proc/meminfo") as f:
        total_kb = next(int(line.split()[1]) for line in f if line.startswith("MemTotal:"))
    total = format_bytes(total_kb // 1024 * 1048576)
    check("the resources pane has a snapshot", res.get("error") is None and res.get("cpu") is not None, res)
    check(f"the resources pane shows this machine's {cores} cores", f"CPU Load {cores} C" in (res.get("cpu") or ""),
          res.get("cpu"))
    check(f"the resources pane shows this machine's memory ({total})",
          (res.get("memoryBytes") or "").endswith(total), res.get("memoryBytes"))
    check("a screenshot of the resources pane", (work / "view-sidebar-resources.png").exists())


def judge_ai(r, ai, work):
    """The sidebar's chat against the scripted endpoint: one request as the page should send it,
    the answer shown growing piece by piece and complete at the end."""
    reqs = ai.requests
    check("the chat sent one request to the endpoint", len(reqs) == 1 and reqs[0]["path"] == "/v1/chat/completions",
          [q["path"] for q in reqs])
    q = reqs[0] if reqs else {"headers": {}, "body": None}
    headers = {k.lower(): v for k, v in q["headers"].items()}
    check("the request carries the stored key and asks for a stream",
          headers.get("authorization") == f"Bearer {AI_KEY}" and headers.get("accept") == "text/event-stream",
          {k: headers.get(k) for k in ("authorization", "accept")})
    check("the request body is the chat", q["body"] == {"model": AI_MODEL, "messages": [
        {"role": "user", "content": AI_QUESTION}], "stream": True}, q["body"])
    answers = r.get("aiAnswers") or []
    check("the answer streamed into the chat", answers[-1:] == [ai.answer]
          and any(0 < len(a) < len(ai.answer) for a in answers), answers)
    check("no error banner", r.get("aiBanner") is None, r.get("aiBanner"))
    check("a screenshot of the sidebar's chat", (work / "view-sidebar-chat.png").exists())


def judge_sftp(r, sftp, work):
    """The SFTP page moved the bytes both ways unchanged."""
    def read(p):
        try:
            return p.read_bytes()
        except OSError:
            return None
    check("the SFTP download wrote the remote file's bytes",
          read(sftp["download"]) == read(sftp["remote"]) and read(sftp["remote"]) is not None,
          r.get("sftpDownloadSizes"))
    check("the download's row showed its size", r.get("sftpDownloadSizes") == "293 KB / 293 KB",
          r.get("sftpDownloadSizes"))
    check("the SFTP upload put the local file's bytes on the server",
          read(sftp["uploaded"]) == read(sftp["upload"]) and read(sftp["upload"]) is not None,
          r.get("sftpUploadPhase"))
    check("no SFTP error shown", r.get("sftpError") is None, r.get("sftpError"))
    check("a screenshot of the SFTP page", (work / "view-sftp.png").exists())


def judge_local(r, shells_after, work):
    """A Local host's tab ran this machine's shell, at the pane's size; its split got a shell of its
    own; closing the tab ended both shells."""
    first, second = r.get("localFirstBuffer") or [], r.get("localSecondBuffer") or []
    check("the Local host's card says Local Terminal", "Local Terminal" in (r.get("localCardText") or ""),
          r.get("localCardText"))
    check("the local pane ran the command line as typed", any(l.strip() == "local-12" for l in first)
          and any("echo local-$((3*4))" in l for l in first), first[-6:])
    size = r.get("localFirstSize")
    check("stty in the local pane reports the pane's rows and columns",
          size is not None and any(l.strip() == f"{size[0]} {size[1]}" for l in first), {"size": size, "lines": first[-6:]})
    ttys = [next((l.strip() for l in buf if l.strip().startswith("/dev/pts/")), None) for buf in (first, second)]
    check("the split made a second local pane with a shell of its own",
          len(r.get("localPanes") or []) == 2 and any(l.strip() == "split-local-2" for l in second)
          and None not in ttys and ttys[0] != ttys[1], {"ttys": ttys, "second": second[-6:]})
    check("closing the local tab ended its shells, none left a zombie", shells_after == [], shells_after)
    check("a screenshot of the local tab", (work / "view-local.png").exists())


def judge_forwarding(r, web, work):
    """The forwarding view saved a Local rule, ran it through an on-demand session, and a fetch
    through the forwarded port reached the web server."""
    host = r.get("hostId")
    tunnels = r.get("forwardTunnels") or []
    rule = tunnels[0] if len(tunnels) == 1 else {}
    check("the view saved the Local rule for the host", r.get("forwardHost") == host and rule.get("label") == "e2e web"
          and rule.get("direction") == "local_to_remote" and rule.get("dest_host") == "127.0.0.1"
          and rule.get("dest_port") == web.port, tunnels)
    port = rule.get("local_port")
    check("the rule showed running after its start and the next poll", r.get("forwardRunningAfterPoll") is True)
    check("the running forwards listed it under the host id", r.get("forwardActive") == [
        {"id": host, "port": port, "type": "Local"}], r.get("forwardActive"))
    check("a fetch through the forwarded port got the web server's file", r.get("forwardFetched") == web.text,
          r.get("forwardFetched"))
    check("Stop took it off the running forwards", r.get("forwardActiveAfterStop") == [],
          r.get("forwardActiveAfterStop"))
    check("a screenshot of the forwarding view", (work / "view-forwarding.png").exists())


NAVIGATION = {"back", "forward", "stop", "reload"}


def menu_words(menus):
    """Every item text of the shown menus, lower-cased."""
    return {item.strip().lower() for menu in menus or [] for item in menu}


def judge_reload(result):
    """Right clicks offer no navigation; a reload ends every session and shell the old page had,
    and the app goes on with a page without tabs."""
    r, why, sessions_after, shells_after, _ = result
    r = r or {}
    check("the reload scenario ran to its end", why is None and "failure" not in r and r.get("steps", [])[-1:] == ["done"],
          why or r.get("failure") or r.get("steps"))
    check("two tabs before the reload", r.get("tabsBeforeReload") == 2, r.get("tabsBeforeReload"))
    check("a right click on the tab strip shows no navigation and no editing",
          not menu_words(r.get("tabStripMenus")) & (NAVIGATION | {"cut", "paste", "delete"}), r.get("tabStripMenus"))
    terminal = r.get("terminalMenus") or []
    check("a right click in the terminal shows its text menu without navigation",
          len(terminal) == 1 and "paste" in menu_words(terminal) and not menu_words(terminal) & NAVIGATION, terminal)
    check("a right click on a host card shows the page's own menu and no other",
          r.get("hostMenuDrawn") is True and r.get("hostCardMenus") == [],
          {"drawn": r.get("hostMenuDrawn"), "native": r.get("hostCardMenus")})
    check("the reloaded page starts without tabs", r.get("tabsAfterReload") == 0, r.get("tabsAfterReload"))
    check("the old page's SSH session ended", r.get("sessionAfterReload") == "ended", r.get("sessionAfterReload"))
    check("the reload ended the server-side sessions", sessions_after == [], sessions_after)
    check("the reload ended the Local tab's shell, no zombie left", shells_after == [], shells_after)


def main():
    app = pathlib.Path(sys.argv[1]).resolve()
    work = pathlib.Path(sys.argv[2]).resolve()
    try:
        sshd = Sshd(work / "sshd")
        sshd.start()
    except (SshdError, subprocess.CalledProcessError) as e:
        print(f"FAIL  the loopback sshd did not start: {e}")
        return 1
    ai = AiEndpoint()
    ai.start()
    sftp = sftp_files(work, sshd)
    web = WebServer(work / "web", free_port())
    try:
        report, why, sessions_after, shells_after, data_dir, elapsed = run_scenario(app, work, sshd, ai, sftp, web)
        reload_result = run_reload(app, work, sshd)
    finally:
        sshd.stop()
        ai.stop()
        web.stop()
    (work / "report.json").write_text(json.dumps(report, indent=2))
    judge(report, why, sessions_after, data_dir, sshd, work)
    judge_ai(report or {}, ai, work)
    judge_resources(report or {}, work)
    judge_sftp(report or {}, sftp, work)
    judge_local(report or {}, shells_after, work)
    judge_forwarding(report or {}, web, work)
    judge_reload(reload_result)
    for name in ("remote", "uploaded"):  # the test user's home is shared by every run
        sftp[name].unlink(missing_ok=True)
    print(f"scenario took {elapsed:.1f} s, the reload scenario {reload_result[-1]:.1f} s; files in {work}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
