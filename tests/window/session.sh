#!/usr/bin/env bash
# Runs inside xvfb-run (see run.sh): runs of the app on one temporary HOME, each until its probe
# reports have arrived (the phases "1" and "2" unless others are named); a screenshot of the first
# run.
set -uo pipefail
app="$1" work="$2" probe="$3"
shift 3
if (($# > 0)); then phases=("$@"); else phases=(1 2); fi
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Test environment only: no accessibility bus, software rendering, and WebKit's sandbox off when
# running as root (it cannot set up its namespaces there).
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
if [[ $(id -u) -eq 0 ]]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export MK_TEST_PROBE_SCRIPT="$probe"

date -u +%F >"$work/day-start"

# Waits (bounded, so a broken build fails instead of hanging) until `test` succeeds or the app ends.
wait_for() {
  local pid="$1" tries="$2"
  shift 2
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Every window's report: the main window's report lists the windows it saw.
all_reports() {
  local out="$1"
  [[ -f $out/main.json ]] || return 1
  local want
  want=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1])).get("windows") or [1]))' \
    "$out/main.json" 2>/dev/null || echo 1)
  (($(find "$out" -name '*.json' | wc -l) >= want))
}

run_phase() {
  local phase="$1"
  local out="$work/probe-$phase"
  mkdir -p "$out"
  MK_TEST_PROBE_DIR="$out" MK_TEST_PROBE_PHASE="$phase" "$app" >"$work/app-$phase.log" 2>&1 &
  local pid=$!
  wait_for "$pid" 1800 all_reports "$out"
  # The second run closes its window by itself: give it the time to do so.
  [[ $phase == 2 ]] && wait_for "$pid" 600 false
  if [[ $phase == 1 ]]; then
    xwininfo -root -tree >"$work/xwininfo-1.txt" 2>&1
    import -window root "$work/screen-1.png" 2>/dev/null
  fi
  if kill -0 "$pid" 2>/dev/null; then
    echo "running" >"$work/app-$phase.status"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    echo "exited $?" >"$work/app-$phase.status"
  fi
}

for phase in "${phases[@]}"; do run_phase "$phase"; done
date -u +%F >"$work/day-end"
