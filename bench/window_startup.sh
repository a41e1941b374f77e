#!/usr/bin/env bash
# Start-up of the real window under Xvfb (figures printed, nothing asserted):
#   exec → window mapped, exec → page painted (the window shows more than the plain
#   background: polled by window dumps, so the figure is at most one poll late), and the resident memory of
#   the UI, web and network processes after the page has idled for a few seconds.
# Each figure for the web process's DMA-BUF renderer turned off (as the tests run it) and
# for WebKit's default.
# Usage: bench/window_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
source "$here/tools/xvfb_session.sh"

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo "?"; }
helper_pid() {  # helper_pid NAME: the child of the launcher running that WebKit helper
  for c in $(pgrep -P "$app_pid"); do
    grep -q "$1" "/proc/$c/cmdline" 2>/dev/null && { echo "$c"; return; }
  done
}

printf '%-12s %-4s %10s %10s %8s %8s %8s %8s\n' renderer run mapped_ms paint_ms poll_ms ui_MB web_MB net_MB
for renderer in dmabuf-off default; do
for run in $(seq "$runs"); do
  if [ "$renderer" = default ]; then unset WEBKIT_DISABLE_DMABUF_RENDERER; else export WEBKIT_DISABLE_DMABUF_RENDERER=1; fi
  rm -rf "$HOME" && mkdir -p "$HOME"
  start=$(date +%s%N)
  start_app launcher "$build/kivo-launcher" || { echo "window did not appear"; exit 1; }
  mapped=$(ms_since "$start")
  paint="?"
  poll=0
  for _ in $(seq 200); do
    before=$(date +%s%N)
    xwd -id "$app_window" -silent >"$work/shot.xwd" 2>/dev/null || continue
    colours=$(convert "xwd:$work/shot.xwd" -scale 10% -format %k info: 2>/dev/null || echo 0)
    poll=$(ms_since "$before")
    if [ "$colours" -gt 8 ]; then
      paint=$(ms_since "$start")
      break
    fi
  done
  sleep 4
  web=$(helper_pid WebKitWebProcess)
  net=$(helper_pid WebKitNetworkProcess)
  printf '%-12s %-4s %10s %10s %8s %8s %8s %8s\n' "$renderer" "$run" "$mapped" "$paint" "$poll" "$(rss_mb "$app_pid")" \
    "$( [ -n "$web" ] && rss_mb "$web" || echo '?')" "$( [ -n "$net" ] && rss_mb "$net" || echo '?')"
  close_app
done
done
