#!/usr/bin/env bash
# End to end in the real window under Xvfb against a loopback sshd: through the page, as a person
# would (real pointer and keyboard input), add a host, connect, trust its key, run a command,
# split the pane, ask a scripted local AI endpoint from the right sidebar's chat and close the tab;
# export the store to a file, change the host and import the file back; open the host on the SFTP
# page, download one file and upload another; make, start and stop a local forward in the
# forwarding view and fetch a file of a loopback web server through it; then the known-hosts file,
# the backup, the database, the endpoint's request, the transferred bytes and the fetch are
# checked.
# See e2e.py. Needs root (the sshd's password user is created as the C++ fixture does).
# Usage: tests/e2e/run.sh [build-dir]   (default: build-e2e, configured and built here; the build
# must be configured with -DMK_TEST_PROBE=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-e2e}"

if [[ ! -x "$build/mirelkovan" ]]; then
  echo "building the test app in $build"
  cmake -S "$root" -B "$build" -G Ninja -DMK_TEST_PROBE=ON -DMK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target mirelkovan -j "$(nproc)"
fi
if ! grep -q "MK_TEST_PROBE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "FAIL  $build is not a test build (configure it with -DMK_TEST_PROBE=ON)"
  exit 1
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "FAIL  the end-to-end test needs root (it creates the sshd's password user)"
  exit 1
fi

work="$(mktemp -d /tmp/mk-e2e-test.XXXXXX)"
echo "end-to-end test files: $work"
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" python3 "$here/e2e.py" "$build/mirelkovan" "$work" ||
  status=1
echo "end-to-end test took $(($(date +%s) - start)) s"
exit $status
