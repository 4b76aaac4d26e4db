#!/usr/bin/env python3
"""Judges the two-window run of store_sync.js (see run.sh): the second window showed each change
the main window made to the host store without reloading, and its editor, opened before the
changes, refused to save over them. Prints one line per check and 'N passed, N failed'.

Usage: store_sync_check.py WORK_DIR"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from checks import check, summary  # noqa: E402

CHANGED = ("This host was changed in another window. Nothing was saved: close the editor and open it "
           "again to edit the current version.")
DELETED = "This host was deleted in another window. Nothing was saved."


def main():
    reports = {}
    for path in (pathlib.Path(sys.argv[1]) / "probe-sync").glob("*.json"):
        try:
            report = json.loads(path.read_text())
        except (OSError, json.JSONDecodeError) as e:
            report = {"unreadable": str(e)}
        reports[report.get("role", path.stem)] = report
    main_r, other = reports.get("main") or {}, reports.get("other") or {}
    for who, r in (("main window", main_r), ("second window", other)):
        check(f"{who}: the scenario ran without failure", r and "probeFailure" not in r and "unreadable" not in r,
              r.get("probeFailure") or r.get("unreadable") or "no report")
    check("the main window opened a second one", len(main_r.get("windows") or []) == 2, main_r.get("windows"))

    steps = {s.get("step"): s for s in main_r.get("steps") or []}
    for step, what in (("added", "a host added"), ("renamed", "a host renamed"), ("deleted", "a host deleted")):
        s = steps.get(step) or {}
        check(f"the second window shows {what} in the main window, by itself", s.get("ok") is True,
              s.get("error") or s)
        if s.get("ok"):
            print(f"info  {what}: shown in the second window {s.get('ms')} ms after the main window's answer")

    renamed = main_r.get("afterRename") or {}
    check("the second window's stale editor refuses Save after the rename, and says why",
          renamed.get("alert") == CHANGED and renamed.get("editorOpen") is True, renamed)
    check("the rename in the main window stands", main_r.get("storedAfterRename") == ["sync-renamed"],
          main_r.get("storedAfterRename"))
    deleted = main_r.get("afterDelete") or {}
    check("the stale editor refuses Save after the delete, and says why",
          deleted.get("alert") == DELETED and deleted.get("editorOpen") is True, deleted)
    check("the deleted host is not brought back", main_r.get("storedAfterDelete") == [],
          main_r.get("storedAfterDelete"))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
