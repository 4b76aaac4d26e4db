#!/usr/bin/env bash
# Runs every built benchmark and prints its figures. Usage: bench/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: bench/run.sh BUILD_DIR}"
status=0
run() {
  local bin="$build/bench/$1"
  if [[ -x "$bin" ]]; then
    "$bin" "${@:2}" || status=1
  else
    echo "$1: not built" >&2
  fi
}
run mk_bench_host_store ${MK_BENCH_HOSTS:+"$MK_BENCH_HOSTS"}
run mk_bench_ssh_throughput "${MK_BENCH_SSH_MIB:-256}"
# SFTP: loopback file MiB and folder files, then the same over a relay adding 50 ms each way, then
# the KiB of one file over a 64 KiB/s relay (and a folder of 8 files of a sixth of it).
run mk_bench_sftp_transfer "${MK_BENCH_SFTP_MIB:-1024}" "${MK_BENCH_SFTP_FILES:-2000}" \
  "${MK_BENCH_SFTP_DELAY_MIB:-1024}" "${MK_BENCH_SFTP_DELAY_FILES:-2000}" "${MK_BENCH_SFTP_SLOW_KIB:-3072}"
run mk_bench_sftp_listing "${MK_BENCH_LISTING_ENTRIES:-100000}"
run mk_bench_pty_throughput "${MK_BENCH_PTY_LINES:-3000000}"
run mk_bench_host_monitor "${MK_BENCH_MONITOR_SESSIONS:-20}" "${MK_BENCH_MONITOR_SECONDS:-60}"
# One connection's MiB, connections at once, MiB each.
run mk_bench_forward_throughput ${MK_BENCH_FORWARD:-1024 100 10}
# Large folders and host lists in the page (the built page in Chromium with the fake back end):
# entries per folder and host counts, comma-separated.
node "$(dirname "$0")/page_lists.mjs" "${MK_BENCH_PAGE_ENTRIES:-2000,20000,100000}" \
  "${MK_BENCH_PAGE_HOSTS:-500,2000,10000}" || status=1
# The real window (a test-probe build, root and Xvfb; skipped otherwise): a terminal's flood time
# with the right sidebar closed and open on its resources pane; the terminal under heavy output
# (flood, echo, answers, Ctrl+C, big floods, five tabs' memory) against its anchors.
bash "$(dirname "$0")/window_flood/run.sh" sidebar "$build/mirelkovan" "${MK_BENCH_FLOOD_MIB:-100}" \
  "${MK_BENCH_FLOOD_ROUNDS:-3}" || status=1
bash "$(dirname "$0")/window_flood/run.sh" terminal "$build/mirelkovan" "${MK_BENCH_TERMINAL_MB:-100}" \
  "${MK_BENCH_BIG_MB:-1000}" "${MK_BENCH_TAB_CYCLES:-5}" || status=1
exit $status
