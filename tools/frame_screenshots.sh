#!/usr/bin/env bash
# Pictures of the window frame at 1180x760 and 1320x860, in the default look and in the
# light theme, from Chromium (the real page through the test host) and from the real
# window under Xvfb, into OUTDIR:
#   chromium-LOOK-WxH.png   window-LOOK-WxH.png
# Fails when a picture is blank or shows no frame: the Chromium page must come up with
# its rail, and the window's picture must show the same colours as Chromium's at a few
# points of the frame (the active rail button, the main area, the footer, the right bar).
# Usage: frame_screenshots.sh OUTDIR [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: frame_screenshots.sh OUTDIR [BUILD_DIR]}" && cd "$1" && pwd)
build=$(cd "${2:-$here/../build}" && pwd)
source "$here/xvfb_session.sh"

# The looks: the defaults of a first start, and the light preset's colours.
looks="$work/looks"
mkdir -p "$looks"
: >"$looks/default.json"
cat >"$looks/light.json" <<'JSON'
{
  "theme": "light",
  "background": "#f3eadc",
  "bg_color_2": "#e7d7bd",
  "panel_color": "#fff8ec",
  "text_color": "#241610",
  "muted_color": "#6f5847",
  "accent": "#e63d00",
  "accent_2": "#ff7a33",
  "danger_color": "#d92d20",
  "success_color": "#b45309"
}
JSON
sizes="1180x760 1320x860"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

node "$here/frame_screenshots.mjs" "$build" "$out" "$looks" || failures=$((failures + 1))

# probes SIZE: points of the frame, "X,Y" in window coordinates, away from any text.
probes() {
  local w=${1%x*} h=${1#*x}
  echo "32,62"                     # the active rail button, above its icon
  echo "$((w / 2)),$((h - 140))"   # the main area
  echo "$((w / 2)),$((h - 5))"     # the footer
  [ "$w" -gt 1240 ] && echo "$((w - 20)),$((h - 80))"  # the right bar
  true
}

pixel() {  # pixel FILE X,Y: prints R G B
  convert "$1" -format "%[fx:int(255*p{$2}.r)] %[fx:int(255*p{$2}.g)] %[fx:int(255*p{$2}.b)]" info:
}

same_colour() {  # same_colour "R G B" "R G B": each channel within 6
  local a b
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ "${d#-}" -le 6 ] || return 1
  done
}

frame_matches() {  # frame_matches SHOT REFERENCE SIZE
  local p
  for p in $(probes "$3"); do
    same_colour "$(pixel "$1" "$p")" "$(pixel "$2" "$p")" || return 1
  done
}

# window_shot FILE: the window's part of the screen.
window_shot() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  import -window root "$work/screen.png" 2>/dev/null || return 1
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

for look_file in "$looks"/*.json; do
  look=$(basename "$look_file" .json)
  rm -rf "$HOME/.rezedarozada"
  if [ -s "$look_file" ]; then
    mkdir -p "$HOME/.rezedarozada"
    cp "$look_file" "$HOME/.rezedarozada/rezedarozada_config.json"
  fi
  if ! start_app "launcher-$look" "$build/kivo-launcher"; then
    fail "the launcher's window did not appear ($look)"
    kill "$app_pid" 2>/dev/null || true
    continue
  fi
  for size in $sizes; do
    shot="$out/window-$look-$size.png"
    reference="$out/chromium-$look-$size.png"
    xdotool windowsize "$app_window" "${size%x*}" "${size#*x}"
    ok=""
    # The page may still be starting or laying out the new size: retry until it shows
    # the frame as Chromium does, within a deadline.
    for _ in $(seq 80); do
      if window_shot "$shot" && [ "$(identify -format %wx%h "$shot")" = "$size" ] && painted "$shot" &&
        [ -f "$reference" ] && frame_matches "$shot" "$reference" "$size"; then
        ok=1
        break
      fi
      sleep 0.25
    done
    if [ -n "$ok" ]; then
      echo "ok   window-$look-$size.png"
    else
      fail "window-$look-$size.png: blank, not the frame, or not the colours of $(basename "$reference")"
      for p in $(probes "$size"); do
        echo "     at $p: window $(pixel "$shot" "$p" 2>/dev/null || echo -) chromium $(pixel "$reference" "$p" 2>/dev/null || echo -)"
      done
    fi
  done
  close_app
  grep -a "CONSOLE.*ERROR" "$work/launcher-$look.out" && fail "the page's console shows errors ($look)"
done

echo "pictures: $out"
[ "$failures" -eq 0 ]
