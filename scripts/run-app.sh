#!/usr/bin/env bash
# Builds what is missing or out of date (the page in ui/dist, then the app) and starts Mirelkovan.
# Installs the dependencies first when any is missing (scripts/install-deps.sh).
# Usage: scripts/run-app.sh     (needs a graphical display; without one the app says so and exits)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${MK_APP_BUILD_DIR:-$root/build-app}"

have_deps() {
  command -v cmake >/dev/null && command -v ninja >/dev/null && command -v npm >/dev/null &&
    pkg-config --exists webkit2gtk-4.1 gtk+-3.0 libbrotlienc libbrotlidec libssh sqlite3 &&
    [[ -d ui/node_modules ]]
}
have_deps || bash scripts/install-deps.sh

# The page: rebuilt when a source is newer than the built index.
if [[ ! -f ui/dist/index.html ]] ||
  [[ -n $(find ui/src ui/public ui/index.html ui/package.json ui/vite.config.ts \
    -newer ui/dist/index.html -print -quit 2>/dev/null) ]]; then
  (cd ui && npm run build)
fi

export CCACHE_DIR="${CCACHE_DIR:-$root/.cache/ccache}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target mirelkovan -j "$(nproc)"
exec "$build/mirelkovan"
