#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   C++ unit and integration tests (AddressSanitizer + UndefinedBehaviorSanitizer, real sshd and
#   SQLite files; the SSH, forward and SFTP tests also under ThreadSanitizer), the page's unit
#   tests, the page in Chromium, and the real window under Xvfb.
# Usage: scripts/test.sh            (from anywhere; needs root or sudo for the first install)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh || { echo "installing dependencies failed"; exit 1; }
export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"

passed=0; failed=0; failed_names=()
stage() {
  local name="$1"; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); echo "=== $name: ok"
  else failed=$((failed + 1)); failed_names+=("$name"); echo "=== $name: FAILED"; fi
}

build_page() { (cd ui && npm run build); }
build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMK_SANITIZE=ON -DMK_BUILD_APP=OFF \
    >/dev/null && cmake --build build-asan -j "$jobs"
}
build_app() {
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMK_TEST_PROBE=ON \
    >/dev/null && cmake --build build-test -j "$jobs" --target mirelkovan mk_tests_platform \
    mk_bench_host_store mk_bench_ssh_throughput mk_bench_sftp_transfer mk_bench_host_monitor \
    mk_bench_pty_throughput mk_bench_forward_throughput mk_bench_sftp_listing mk_empty_webview
}
# Figures only (no pass/fail on speed); smaller sizes than the full runs of bench/run.sh.
benchmarks() {
  MK_BENCH_HOSTS=2000 MK_BENCH_SSH_MIB=32 MK_BENCH_SFTP_MIB=32 MK_BENCH_SFTP_FILES=200 MK_BENCH_SFTP_DELAY_MIB=16 \
    MK_BENCH_SFTP_DELAY_FILES=50 MK_BENCH_SFTP_SLOW_KIB=256 MK_BENCH_MONITOR_SESSIONS=3 \
    MK_BENCH_MONITOR_SECONDS=6 MK_BENCH_PTY_LINES=300000 MK_BENCH_FLOOD_MIB=8 MK_BENCH_FLOOD_ROUNDS=1 \
    MK_BENCH_FORWARD="64 20 2" MK_BENCH_TERMINAL_MB=8 MK_BENCH_BIG_MB=16 MK_BENCH_TAB_CYCLES=1 \
    MK_BENCH_LISTING_ENTRIES=20000 MK_BENCH_PAGE_ENTRIES=2000,20000 MK_BENCH_PAGE_HOSTS=500,2000 \
    bash bench/run.sh build-test
}
# ThreadSanitizer over the users of the SSH engine (sessions, forwards, SFTP): only those tests
# are built and run here, the rest run under AddressSanitizer above.
build_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMK_TSAN=ON -DMK_BUILD_APP=OFF \
    >/dev/null && cmake --build build-tsan -j "$jobs" --target mk_tests_ssh mk_tests_forward mk_tests_sftp
}
tsan_tests() {
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:${TSAN_OPTIONS:-}" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -E NOT_BUILT
}
cpp_tests() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
}
page_unit() { (cd ui && npm test); }
page_browser() { (cd ui && npm run test:e2e); }
window_tests() {
  local ok=0
  for t in tests/window/run.sh tests/e2e/run.sh; do
    [[ -x $t ]] || continue
    bash "$t" "$root/build-test" || ok=1
  done
  return $ok
}

stage "page build" build_page
stage "C++ build (sanitizers)" build_asan
stage "C++ tests" cpp_tests
stage "C++ build (ThreadSanitizer: SSH, forwards, SFTP)" build_tsan
stage "C++ tests under ThreadSanitizer" tsan_tests
stage "page unit tests" page_unit
stage "page in Chromium" page_browser
stage "app build (test probe)" build_app
stage "real window under Xvfb" window_tests
stage "benchmarks (small sizes)" benchmarks

echo
if ((failed)); then echo "failed stages: ${failed_names[*]}"; fi
echo "stages: $passed passed, $failed failed"
((failed == 0))
