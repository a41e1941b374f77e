#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the launcher.
# Safe to run again, and quick: a step whose result is in place is skipped, and each step
# that does work says so in one line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config clang-format clang-16 libclang-rt-16-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxdamage-dev libfontconfig-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libssl-dev libfmt-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libbrotli-dev libarchive-dev
  libasio-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox wmctrl xdotool xclip x11-apps x11-utils imagemagick
  chromium zip unzip p7zip-full python3 default-jdk-headless
  iproute2  # `ip`: loopback up in the cross-checks' own network namespace
  fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji fonts-symbola  # the page's fallback fonts, as on a Debian desktop
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# One query for all of them (one each costs a second); a package dpkg does not know is
# simply not listed.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm ci replaces node_modules from scratch and needs the registry, so it runs only when
# the folder was not installed from this very lock file by this Node version: a stamp
# beside the packages records both.
for dir in ui tools/crosscheck; do
  lock="$here/$dir/package-lock.json"
  [ -f "$lock" ] || continue
  stamp="$here/$dir/node_modules/.kivo-installed-from"
  want="$(sha256sum "$lock" | cut -d' ' -f1) node $(node --version)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    continue
  fi
  echo "setup: npm ci in $dir"
  (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  printf '%s\n' "$want" >"$stamp"
done
