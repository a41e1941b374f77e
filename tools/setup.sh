#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the launcher.
# Safe to run again: apt-get and npm ci skip what is already in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxdamage-dev libfontconfig-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libssl-dev libfmt-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libbrotli-dev libarchive-dev
  libasio-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox wmctrl xdotool xclip x11-apps x11-utils imagemagick
  chromium zip unzip p7zip-full python3 default-jdk-headless
  fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji fonts-symbola  # the page's fallback fonts, as on a Debian desktop
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

for dir in ui tools/crosscheck; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
