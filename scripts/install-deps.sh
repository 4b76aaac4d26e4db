#!/usr/bin/env bash
# Installs every Debian package and npm dependency Mirelkovan needs to build, run and test.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# fonts-noto-cjk: the window renders the Chinese texts with it (without a CJK font they are boxes).
# alacritty, sakura (a VTE terminal): anchors of the real-window terminal benchmark.
# python3-asyncssh: scripts the strict SSH peer of the tests (a server that enforces the protocol).
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libssh-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev libbrotli-dev
  libasio-dev nlohmann-json3-dev libsecret-1-dev
  libgtk-3-dev libepoxy-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libgtest-dev libgmock-dev
  openssh-server openssh-client putty-tools sqlite3
  xvfb xauth dbus-x11 at-spi2-core chromium libx11-6 libxtst6
  nodejs npm brotli python3 python3-asyncssh procps
  ca-certificates openssl
  fonts-noto-cjk
  alacritty sakura
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A newer Node.js than Debian's may already be installed from elsewhere; keep it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ -f "$here/ui/package.json" ]]; then
  (cd "$here/ui" && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
fi
