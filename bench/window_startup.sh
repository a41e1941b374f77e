#!/usr/bin/env bash
# Start-up of the real window under Xvfb against a bare GTK + WebKit window with a
# one-line page (kivo-bare-window), in alternating runs of one session. Figures are
# printed, nothing is asserted.
#   mapped_ms  exec → the window is mapped
#   paint_ms   exec → the page's first paint on screen (the window shows more than a
#              handful of colours; kivo-paint-watch reads it on every X damage report)
#   first      the colour the window's centre showed first (the launcher's backdrop, or
#              GTK's light grey when the window comes up before the web view has drawn)
#   ui/web/net the proportional set size (MB) of the UI, web and network processes after
#              the window has idled for IDLE_S seconds since its paint, and their sum
#   rss_MB     the sum of their resident sizes: it counts the libraries the processes share
#              once in each, but unlike PSS it does not shrink when other programs on the
#              machine (other WebKit windows) map the same libraries
# The launcher runs exactly as shipped: no environment variable of WebKit's is set for it
# (it picks its renderer itself). The bare window runs with the DMA-BUF renderer off,
# WebKit's quickest settings on a machine without a GPU. Further launcher binaries named
# on the command line (an older build, say) join the same alternation.
# Usage: bench/window_startup.sh [BUILD_DIR] [RUNS] [LAUNCHER...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-7}
shift $(($# > 2 ? 2 : $#))
idle_s=${IDLE_S:-10}
source "$here/tools/xvfb_session.sh"
unset WEBKIT_DISABLE_DMABUF_RENDERER

subjects=(bare "$build/kivo-launcher" "$@")
label() { [ "$1" = bare ] && echo bare || echo "$1" | sed "s|^$build/||"; }

pss_mb() { awk '/^Pss:/ {printf "%.0f", $2 / 1024}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
rss_kb() { awk '/^Rss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
helper_pid() {  # helper_pid NAME: the child of the window's process running that WebKit helper
  local c
  for c in $(pgrep -P "$app_pid"); do
    grep -q "$1" "/proc/$c/cmdline" 2>/dev/null && { echo "$c"; return; }
  done
}

results="$work/results"
: >"$results"
printf '%-28s %-4s %9s %8s %-12s %5s %5s %5s %6s %6s\n' window run mapped_ms paint_ms first ui web net pss_MB rss_MB
for run in $(seq "$runs"); do
  for subject in "${subjects[@]}"; do
    rm -rf "$HOME" && mkdir -p "$HOME"
    start=$(date +%s%N)
    if [ "$subject" = bare ]; then
      WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build/kivo-bare-window" >"$work/app.out" 2>&1 &
    else
      "$subject" >"$work/app.out" 2>&1 &
    fi
    app_pid=$!
    watch=$("$build/kivo-paint-watch" "$app_pid" "$start" 30 || true)
    eval "$(echo "$watch" | sed -n 's/^mapped_ms=\([0-9?]*\) painted_ms=\([0-9?]*\) centre=\([^ >]*\).*/mapped=\1 paint=\2 first=\3/p')"
    sleep "$idle_s"
    web=$(helper_pid WebKitWebProcess)
    net=$(helper_pid WebKitNetworkProcess)
    ui_mb=$(pss_mb "$app_pid")
    web_mb=$([ -n "$web" ] && pss_mb "$web" || echo 0)
    net_mb=$([ -n "$net" ] && pss_mb "$net" || echo 0)
    total=$((ui_mb + web_mb + net_mb))
    rss=$(rss_kb "$app_pid")
    [ -n "$web" ] && rss=$((rss + $(rss_kb "$web")))
    [ -n "$net" ] && rss=$((rss + $(rss_kb "$net")))
    rss=$((rss / 1024))
    printf '%-28s %-4s %9s %8s %-12s %5s %5s %5s %6s %6s\n' "$(label "$subject")" "$run" "$mapped" "$paint" "$first" \
      "$ui_mb" "$web_mb" "$net_mb" "$total" "$rss"
    echo "$(label "$subject") $paint $total $rss" >>"$results"
    app_window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n1 || true)
    if [ -n "$app_window" ]; then close_app; else kill "$app_pid" 2>/dev/null || true; wait "$app_pid" || true; fi
  done
done

median() { sort -n | awk '{v[NR] = $1} END {print NR ? (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) : "?"}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
printf '%-28s %14s %14s %14s %12s %12s %12s\n' window paint_median_ms pss_median_MB rss_median_MB paint_ratio pss_ratio rss_ratio
bare_paint=$(awk '$1 == "bare" && $2 != "?" {print $2}' "$results" | median)
bare_pss=$(awk '$1 == "bare" {print $3}' "$results" | median)
bare_rss=$(awk '$1 == "bare" {print $4}' "$results" | median)
for subject in "${subjects[@]}"; do
  name=$(label "$subject")
  paint=$(awk -v n="$name" '$1 == n && $2 != "?" {print $2}' "$results" | median)
  pss=$(awk -v n="$name" '$1 == n {print $3}' "$results" | median)
  rss=$(awk -v n="$name" '$1 == n {print $4}' "$results" | median)
  printf '%-28s %14s %14s %14s %12s %12s %12s\n' "$name" "$paint" "$pss" "$rss" "$(ratio "$paint" "$bare_paint")" \
    "$(ratio "$pss" "$bare_pss")" "$(ratio "$rss" "$bare_rss")"
done
echo "goal: the paint and PSS ratios of kivo-launcher at most 1.10"
