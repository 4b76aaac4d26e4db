# What the scripts that drive the test build of the app under Xvfb share (sourced, not run):
# tests/window/run.sh, tests/e2e/run.sh and bench/window_flood/run.sh.

# mk_build_test_app ROOT BUILD TARGET...: configures BUILD as a test-probe build of ROOT and
# builds TARGET..., unless BUILD already holds the app.
mk_build_test_app() {
  local root="$1" build="$2"
  shift 2
  if [[ ! -x "$build/mirelkovan" ]]; then
    echo "building the test app in $build"
    cmake -S "$root" -B "$build" -G Ninja -DMK_TEST_PROBE=ON -DMK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target "$@" -j "$(nproc)"
  fi
}

# mk_has_probe APP: whether APP was built with the test probe.
mk_has_probe() { grep -q mk_probe_emit "$1" 2>/dev/null; }

# mk_is_root: whether this runs as root (the loopback sshd's password user needs it).
mk_is_root() { [[ $(id -u) -eq 0 ]]; }

# mk_xvfb CMD...: runs CMD on a display of its own (1400x1000, or MK_XVFB_SCREEN, 24 bits, no
# TCP).
mk_xvfb() { xvfb-run -a -s "-screen 0 ${MK_XVFB_SCREEN:-1400x1000}x24 -nolisten tcp" "$@"; }
