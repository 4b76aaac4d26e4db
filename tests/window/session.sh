#!/usr/bin/env bash
# Runs inside xvfb-run (see run.sh): two runs of the app on one temporary HOME, each until its
# probe reports have arrived; a screenshot of the first run.
set -uo pipefail
app="$1" work="$2" probe="$3"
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

run_phase() {
  local phase="$1" want="$2"
  local out="$work/probe-$phase"
  mkdir -p "$out"
  MK_TEST_PROBE_DIR="$out" MK_TEST_PROBE_PHASE="$phase" \
    "$app" >"$work/app-$phase.log" 2>&1 &
  local pid=$!
  # Wait for the reports (bounded, so a broken build fails instead of hanging).
  for _ in $(seq 1 1200); do
    local n
    n=$(find "$out" -name '*.json' | wc -l)
    if ((n >= want)) || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  sleep 0.5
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

run_phase 1 3
run_phase 2 1
date -u +%F >"$work/day-end"
