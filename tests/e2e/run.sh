#!/usr/bin/env bash
# End to end in the real window under Xvfb against a loopback sshd: through the page, as a person
# would (real pointer and keyboard input), add a host, connect, trust its key, run a command,
# split the pane, ask a scripted local AI endpoint from the right sidebar's chat and close the tab;
# export the store to a file, change the host and import the file back; open the host on the SFTP
# page, download one file and upload another; make, start and stop a local forward in the
# forwarding view and fetch a file of a loopback web server through it; then the known-hosts file,
# the backup, the database, the endpoint's request, the transferred bytes and the fetch are
# checked. A second run opens an SSH and a Local tab, right-clicks and reloads the page: no menu
# offers navigation, and the old page's sessions and shells end.
# See e2e.py. Needs root (the sshd's password user is created as the C++ fixture does).
# Usage: tests/e2e/run.sh [build-dir]   (default: build-e2e, configured and built here; the build
# must be configured with -DMK_TEST_PROBE=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-e2e}"
source "$root/tests/support/xvfb_app.sh"

mk_build_test_app "$root" "$build" mirelkovan
if ! mk_has_probe "$build/mirelkovan"; then
  echo "FAIL  $build is not a test build (configure it with -DMK_TEST_PROBE=ON)"
  exit 1
fi
if ! mk_is_root; then
  echo "FAIL  the end-to-end test needs root (it creates the sshd's password user)"
  exit 1
fi

work="$(mktemp -d /tmp/mk-e2e-test.XXXXXX)"
echo "end-to-end test files: $work"
start=$(date +%s)
status=0
mk_xvfb python3 "$here/e2e.py" "$build/mirelkovan" "$work" || status=1
echo "end-to-end test took $(($(date +%s) - start)) s"
exit $status
