#!/usr/bin/env bash
# The real window under Xvfb. Starts the test build of the app (configured with -DMK_TEST_PROBE=ON)
# twice on a temporary HOME: the probe script (probe.js) runs in every window's page and reports
# what it saw; check.py judges the reports, the windows and the log folder. A third run on a
# screen smaller than the window's configured size checks that its windows fit it, a fourth
# kills the web process of one of two windows (twice, then Try Again), a run of windows_sync.js
# checks that two windows follow each other's settings and snippets, and a run with two windows
# on one store (store_sync.js, judged by store_sync_check.py) that each window follows the
# other's changes to the host store. Also runs the window host's display-free unit tests and
# checks that the app refuses to start without a display.
# Usage: tests/window/run.sh [build-dir]   (default: build-window-test, configured and built here)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-window-test}"
source "$root/tests/support/xvfb_app.sh"

mk_build_test_app "$root" "$build" mirelkovan mk_tests_platform
app="$build/mirelkovan"
if ! mk_has_probe "$app"; then
  echo "$app has no test probe: configure its build with -DMK_TEST_PROBE=ON" >&2
  exit 1
fi

status=0
if [[ -x "$build/mk_tests_platform" ]]; then
  "$build/mk_tests_platform" --gtest_brief=1 || status=1
fi

work="$(mktemp -d /tmp/mk-window-test.XXXXXX)"
echo "window test files: $work (removed after a pass unless MK_KEEP_WINDOW_TEST is set)"

# Without a display the app says so and exits non-zero.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/nodisplay" XDG_DATA_HOME="$work/nodisplay/data" \
  "$app" >"$work/nodisplay.out" 2>&1
echo "$?" >"$work/nodisplay.status"
set -e

mk_xvfb bash "$here/session.sh" "$app" "$work" "$here/probe.js" || status=1
MK_XVFB_SCREEN=1280x720 mk_xvfb bash "$here/session.sh" "$app" "$work" "$here/probe.js" small ||
  status=1
mk_xvfb bash "$here/session.sh" "$app" "$work" "$here/probe.js" crash || status=1
python3 "$here/check.py" "$work" || status=1
# Two windows over one local storage: settings and lists follow from one to the other.
mk_xvfb bash "$here/session.sh" "$app" "$work/sync" "$here/windows_sync.js" sync || status=1
python3 "$here/windows_sync.py" "$work/sync" || status=1
# Two windows over one host store: each follows the other's changes.
mk_xvfb bash "$here/session.sh" "$app" "$work/store" "$here/store_sync.js" sync || status=1
python3 "$here/store_sync_check.py" "$work/store" || status=1
# Kept for a look after a failure (reports, app output, screenshot) or when asked.
if ((status == 0)) && [[ -z ${MK_KEEP_WINDOW_TEST:-} ]]; then rm -rf "$work"; fi
exit $status
