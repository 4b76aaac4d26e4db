#!/usr/bin/env python3
"""Judges the two-window run of windows_sync.js (see run.sh): what one window changed in the
shared local storage reached the other by itself, and a save in the second kept the first's.
Prints one line per check and 'N passed, N failed'.

Usage: windows_sync.py WORK_DIR   (the session's folder, holding probe-sync/)"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from checks import check, summary  # noqa: E402


def load(path):
    try:
        return json.loads(path.read_text())
    except Exception as e:  # noqa: BLE001 - any unreadable report is a failure
        return {"unreadable": str(e)}


reports = sorted((pathlib.Path(sys.argv[1]) / "probe-sync").glob("*.json"))
main = next((load(p) for p in reports if p.name == "main.json"), {"unreadable": "no report"})
second = next((load(p) for p in reports if p.name != "main.json"), {"unreadable": "no report"})
for who, r in (("main window", main), ("second window", second)):
    check(f"{who}: the scenario ran", not {"probeFailure", "unreadable"} & r.keys(),
          r.get("probeFailure") or r.get("unreadable"))

check("the second window follows the language chosen in the first", second.get("language") == "zh",
      second.get("language"))
check("the second window shows the first's snippet", second.get("sawMainSnippet") is True, second.get("rows"))
check("the first window shows the second's snippet", main.get("sawSecondSnippet") is True, main.get("rows"))
check("the second window's save kept the first's snippet",
      second.get("stored") == ["from-main", "from-second"] and main.get("stored") == ["from-main", "from-second"],
      {"second": second.get("stored"), "main": main.get("stored")})
check("the second window wrote no language back to the first", "language" not in (main.get("events") or []),
      main.get("events"))
sys.exit(summary())
