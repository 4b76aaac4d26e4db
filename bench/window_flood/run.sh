#!/usr/bin/env bash
# The terminal in the real window under Xvfb, against a loopback sshd (APP: a build with
# -DMK_TEST_PROBE=ON; needs root for the sshd's password user, and xvfb-run):
#   run.sh sidebar APP [MIB] [ROUNDS]          flood time with the right sidebar closed and open
#   run.sh terminal APP [FLOOD_MB] [BIG_MB] [CYCLES]
#                                              flood time, echo, answers and Ctrl+C during a
#                                              flood, 1 GB floods and five tabs' memory, each
#                                              against its anchor
#   run.sh stability APP [FLOOD_MB] [RUNS]     floods with typing and Ctrl+C, again and again
#   run.sh profile APP [FLOOD_MB] [RENDERERS] [YES_S]
#                                              per-thread CPU and xterm's parse and render time
#                                              during a flood and `yes`, per renderer (auto,dom;
#                                              MIRELKOVAN_RENDERING=gpu|cpu picks the window's way)
# Figures only, no pass or fail on speed; MK_KEEP_WINDOW_BENCH=1 keeps the work folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../tests/support/xvfb_app.sh"
what="${1:?usage: run.sh sidebar|terminal|stability|profile APP ...}"
app="$(realpath "${2:?usage: run.sh $what APP ...}")"
if ! mk_has_probe "$app"; then
  echo "window $what: skipped ($app is not a test-probe build)"
  exit 0
fi
if ! mk_is_root; then
  echo "window $what: skipped (needs root for the sshd's password user)"
  exit 0
fi
work="$(mktemp -d /tmp/mk-window-bench.XXXXXX)"
case "$what" in
  sidebar) cmd=(window_flood.py "$app" "$work" "${3:-100}" "${4:-3}") ;;
  terminal) cmd=(terminal_bench.py "$app" "$(dirname "$app")/bench/mk_empty_webview" "$work" "${3:-100}"
                 "${4:-1000}" "${5:-5}") ;;
  stability) cmd=(terminal_bench.py "$app" none "$work" "${3:-100}" 0 0 "${4:-20}") ;;
  profile) cmd=(profile.py "$app" "$work" "${3:-100}" "${4:-auto,dom}" "${5:-4}") ;;
  *) echo "run.sh: unknown benchmark $what" >&2; exit 2 ;;
esac
status=0
mk_xvfb python3 "$here/${cmd[0]}" "${cmd[@]:1}" || status=1
if ((status == 0)) && [[ -z ${MK_KEEP_WINDOW_BENCH:-} ]]; then rm -rf "$work"; else echo "files in $work"; fi
exit $status
