#!/usr/bin/env python3
"""Judges one window-test run (see run.sh): the probe reports of every window, the native window
descriptions, the second run on the same data directory, the log folder and the no-display run.
Prints one line per check and 'N passed, N failed'."""
import json
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from checks import check, summary  # noqa: E402

work = pathlib.Path(sys.argv[1])


def load(path):
    try:
        return json.loads(path.read_text())
    except Exception as e:  # noqa: BLE001 - any unreadable report is a failure
        return {"unreadable": str(e)}


def page_checks(r, who):
    check(f"{who}: probe ran without failure", "probeFailure" not in r and "probeError" not in r,
          r.get("probeFailure") or r.get("probeError") or r.get("unreadable"))
    check(f"{who}: page from the embedded assets", r.get("href") == "mirelkovan://app/index.html",
          r.get("href"))
    check(f"{who}: page title", r.get("title") == "Mirelkovan", r.get("title"))
    check(f"{who}: page rendered its root", r.get("rootPresent") is True)
    scripts = r.get("scripts") or []
    check(f"{who}: module script served by the app scheme",
          any(re.match(r"mirelkovan://app/assets/index-[^/]+\.js$", s) for s in scripts), scripts)
    check(f"{who}: bridge present", r.get("bridge") is True)
    greet = r.get("greet") or {}
    check(f"{who}: greet answers", greet.get("ok") is True and "window test" in str(greet.get("value")),
          greet)
    check(f"{who}: unknown command", r.get("unknown") == {"ok": False, "error": "Command no_such_command not found"},
          r.get("unknown"))
    check(f"{who}: argument errors reach the page",
          r.get("badArgs") == {"ok": False, "error":
                               "invalid args `name` for command `greet`: command greet missing required key name"},
          r.get("badArgs"))
    check(f"{who}: invalid event names refused", (r.get("badEventName") or {}).get("ok") is False)
    ev = r.get("event") or {}
    check(f"{who}: back-end event reaches the listener",
          ev.get("event") == "mk-probe/" + r.get("label", "") and ev.get("payload") == {"from": r.get("label"), "n": 1},
          ev)
    want = [x for i in range(20) for x in (f"event:{i}", f"reply:{i}")]
    check(f"{who}: events and replies keep their order", r.get("order") == want, r.get("order"))
    check(f"{who}: no events after unlisten", r.get("afterUnlisten") == 40, r.get("afterUnlisten"))
    a = r.get("assets") or {}
    check(f"{who}: / serves index.html", (a.get("root") or {}).get("status") == 200 and
          ((a.get("root") or {}).get("type") or "").startswith("text/html"), a.get("root"))
    check(f"{who}: png type", (a.get("icon") or {}).get("type") == "image/png", a.get("icon"))
    check(f"{who}: js type", (a.get("script") or {}).get("type") == "text/javascript", a.get("script"))
    check(f"{who}: unknown path is 404", (a.get("missing") or {}).get("status") == 404, a.get("missing"))
    csp = r.get("csp") or {}
    check(f"{who}: the page comes with its content security policy",
          "script-src 'self'" in (csp.get("header") or "") and "default-src 'none'" in (csp.get("header") or ""),
          csp.get("header"))
    check(f"{who}: the app runs under the policy", csp.get("appDrawn") is True, csp)
    check(f"{who}: an injected inline script and handler do not run", csp.get("injectedRan") == [], csp)
    check(f"{who}: eval does not run", csp.get("evalRan") is False, csp)
    check(f"{who}: the refusals are reported as policy violations", len(csp.get("violations") or []) >= 3, csp)


# Phase 1: the main window and the two extra windows.
p1 = work / "probe-1"
main = load(p1 / "main.json") if (p1 / "main.json").exists() else {"unreadable": "no report"}
page_checks(main, "main")
check("main: page area is 1200x800", main.get("inner") == [1200, 800], main.get("inner"))
created = main.get("created") or {}
check("create_new_window answers a window label",
      created.get("ok") is True and re.fullmatch(r"window-\d+-\d+", str(created.get("value"))), created)
check("terminal keys reach the page", main.get("keys") == ["Ctrl+c", "Ctrl+a", "Ctrl+w", "Ctrl+z", "Ctrl+v", "F10"],
      main.get("keys"))
d = main.get("dialogs") or {}
check("save dialog answers the chosen path", d.get("save") == {"ok": True, "value": "/tmp/mk-window-probe-export.json"}
      and (d.get("saveDialog") or {}).get("kind") == "file", d)
check("cancelled open dialog answers null", d.get("openCancelled") == {"ok": True, "value": None}, d.get("openCancelled"))
check("confirm is a promise of true/false", d.get("confirmIsPromise") is True and d.get("confirmYes") is True
      and d.get("confirmNo") is False and (d.get("confirmDialog") or {}).get("text") == "Delete everything?", d)
check("alert returns at once and shows a message box", d.get("alertReturns") is True
      and (d.get("alertDialog") or {}).get("text") == "Saved.", d.get("alertDialog"))
check("a file: frame stays empty", (main.get("fileFrame") or {}).get("href") in ("about:blank", None)
      and (main.get("fileFrame") or {}).get("text") in ("", "inaccessible"), main.get("fileFrame"))
check("popups refused", main.get("popup") is True, main.get("popup"))
check("top-level navigation to a file refused", main.get("afterScriptedNavigation") == "mirelkovan://app/index.html",
      main.get("afterScriptedNavigation"))
check("opener refuses file:", main.get("openFile") == {"ok": False, "error": "Not allowed to open url file:///etc/passwd"},
      main.get("openFile"))
check("menu New Window activates", (main.get("menu") or {}).get("ok") is True, main.get("menu"))

windows = {w.get("label"): w for w in main.get("windows") or []}
m = windows.get("main", {})
check("main window title", m.get("title") == "Mirelkovan", m.get("title"))
check("main web view is 1200x800", m.get("view") == [1200, 800], m.get("view"))
check("main window is the web view plus the menu bar",
      (m.get("window") or [0])[0] == 1200 and (m.get("window") or [0, 0])[1] > 800, m.get("window"))
menu = [(s["title"], s["items"]) for s in m.get("menu") or []]
check("menu bar", menu == [
    ("File", ["New Window", "-", "Quit"]),
    ("Edit", ["Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"]),
    ("View", ["Toggle Full Screen"]),
    ("Window", ["New Window", "-", "Minimize", "-", "Close Window"]),
], menu)
check("only Ctrl+N is bound", m.get("accelerators") == ["<Primary>n"], m.get("accelerators"))

extra = sorted(l for l in windows if l and l.startswith("window-"))
check("two extra windows (command and menu)", len(extra) == 2, list(windows))
counters = sorted(int(l.rsplit("-", 1)[1]) for l in extra)
check("extra window labels count from 1", counters == [1, 2], extra)
for label in extra:
    w = windows[label]
    check(f"{label}: title, size and menu", w.get("title") == "Mirelkovan" and w.get("view") == [1200, 800]
          and [s["title"] for s in w.get("menu") or []] == ["File", "Edit", "View", "Window"], w)
    report = p1 / f"{label}.json"
    r = load(report) if report.exists() else {"unreadable": "no report"}
    page_checks(r, label)
    check(f"{label}: local storage shared with the main window", r.get("sharedStorage") == "from-main",
          r.get("sharedStorage"))

# Phase 2: a new run on the same data directory keeps the page's local storage.
p2 = work / "probe-2" / "main.json"
second = load(p2) if p2.exists() else {"unreadable": "no report"}
check("second run: local storage persisted", second.get("persisted") == "run-1", second.get("persisted")
      or second.get("unreadable"))
check("second run: greet answers", (second.get("greet") or {}).get("ok") is True, second.get("greet"))

check("second run: closing the last window ends the app with status 0",
      (second.get("close") or {}).get("ok") is True and (work / "app-2.status").read_text().strip() == "exited 0",
      (work / "app-2.status").read_text().strip())

# Phase "small": on a 1280x720 screen the windows, the main one and a new one, fit the screen
# (their outer frame), the page keeping its width.
p3 = work / "probe-small" / "main.json"
small = load(p3) if p3.exists() else {"unreadable": "no report"}
check("small screen: probe ran", "probeFailure" not in small and "unreadable" not in small,
      small.get("probeFailure") or small.get("unreadable"))
small_windows = small.get("windows") or []
check("small screen: the main window and a new one",
      sorted(w.get("label", "")[:7] for w in small_windows) == ["main", "window-"],
      [w.get("label") for w in small_windows])
for w in small_windows:
    frame, view = w.get("frame") or [0, 0], w.get("view") or [0, 0]
    check(f"small screen: {w.get('label')} fits 1280x720", 0 < frame[0] <= 1280 and 0 < frame[1] <= 720,
          {"frame": frame, "workarea": w.get("workarea")})
    check(f"small screen: {w.get('label')} keeps the page's width", view[0] == 1200 and 0 < view[1] < 720, view)

# Phase "crash": the web process of a second window is killed. Its page comes back as a fresh page
# in a new web process and works; killed again right after, the window shows a message with Try
# Again instead of reloading; Try Again brings the page back. The main window is untouched.
p4 = work / "probe-crash" / "main.json"
crash = load(p4) if p4.exists() else {"unreadable": "no report"}
check("crash: probe ran", "probeFailure" not in crash and "unreadable" not in crash,
      crash.get("probeFailure") or crash.get("unreadable"))


def page_up(key):
    up = crash.get(key)
    return isinstance(up, dict) and up.get("greet") is True and up.get("event") == "round trip", up


first_kill, second_kill = crash.get("firstKill") or {}, crash.get("secondKill") or {}
check("crash: the second window's page was up and its web process killed",
      page_up("up1")[0] and first_kill.get("ok") is True, [crash.get("up1"), first_kill])
check("crash: the page comes back and a command and an event round-trip", *page_up("up2"))
after_first = crash.get("afterFirst") or {}
check("crash: it came back as a fresh page in a new web process",
      (after_first.get("other") or {}).get("loads") == 2 and second_kill.get("ok") is True
      and second_kill.get("value") != first_kill.get("value"), [after_first, second_kill])
message = crash.get("message")
check("crash: ended again soon after the reload, the window shows a message instead",
      isinstance(message, str) and "stopped unexpectedly" in message, message)
after_second = crash.get("afterSecond") or {}
check("crash: no reload meanwhile, and the dead page is not shown",
      after_second.get("other") == {"loads": 2, "viewShown": False, "pageFailed": message}
      and after_second.get("ups") == 2, after_second)
check("crash: Try Again brings the page back, working", (crash.get("tryAgain") or {}).get("ok") is True
      and page_up("up3")[0], [crash.get("tryAgain"), crash.get("up3")])
after_try = crash.get("afterTryAgain") or {}
check("crash: the message is gone and the page shown",
      after_try.get("other") == {"loads": 3, "viewShown": True, "pageFailed": None}, after_try)
check("crash: the main window's page was never reloaded and still answers",
      (after_try.get("main") or {}).get("loads") == 1 and (crash.get("mainGreet") or {}).get("ok") is True
      and (crash.get("mainProcess") or {}).get("ok") is True
      and crash.get("mainProcess") == crash.get("mainProcessAfter"),
      [after_try.get("main"), crash.get("mainGreet"), crash.get("mainProcess"), crash.get("mainProcessAfter")])
check("crash: the app went on running", (work / "app-crash.status").exists()
      and (work / "app-crash.status").read_text().strip() == "running",
      (work / "app-crash.status").read_text().strip() if (work / "app-crash.status").exists() else None)

# The day's log file.
logs = work / "home/.local/share/dev.mirelkovan.app/logs"
days = {(work / "day-start").read_text().strip(), (work / "day-end").read_text().strip()}
names = sorted(p.name for p in logs.glob("mirelkovan.log.*")) if logs.exists() else []
check("the day's log file exists", any(f"mirelkovan.log.{d}" in names for d in days), names)

# No display: a clear message and a non-zero status.
nd_status = int((work / "nodisplay.status").read_text().strip())
nd_out = (work / "nodisplay.out").read_text()
check("no display: exits non-zero", nd_status != 0, nd_status)
check("no display: says so", "no display" in nd_out.lower(), nd_out.strip())

sys.exit(summary())
