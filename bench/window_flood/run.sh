#!/usr/bin/env bash
# Flood time in the real window with the right sidebar closed and open on its resources pane.
# Usage: bench/window_flood/run.sh APP [MIB] [ROUNDS]   (APP: a build with -DMK_TEST_PROBE=ON;
# needs root for the sshd's password user, and xvfb-run)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
app="${1:?usage: run.sh APP [MIB] [ROUNDS]}"
if ! grep -q mk_probe_emit "$app" 2>/dev/null; then
  echo "window flood: skipped ($app is not a test-probe build)"
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "window flood: skipped (needs root for the sshd's password user)"
  exit 0
fi
work="$(mktemp -d /tmp/mk-window-flood.XXXXXX)"
status=0
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  python3 "$here/window_flood.py" "$app" "$work" "${2:-100}" "${3:-3}" || status=1
if ((status == 0)) && [[ -z ${MK_KEEP_WINDOW_FLOOD:-} ]]; then rm -rf "$work"; else echo "files in $work"; fi
exit $status
