#!/usr/bin/env bash
# Pictures of the window frame at 1180x760 and 1320x860, in the default look and in the
# light theme, from Chromium (the real page through the test host) and from the real
# window under Xvfb, into OUTDIR:
#   chromium-LOOK-WxH.png   window-LOOK-WxH.png
# With scene names (tools/screenshot_scenes.mjs: a home prepared through the commands
# and the steps that lead to a view), pictures of those views instead:
#   chromium-LOOK-SCENE-WxH.png   window-LOOK-SCENE-WxH.png
# where the window gets the same home and the same steps, with the real pointer and
# keyboard, clicking at the points Chromium found.
# Fails when a picture is blank or shows no frame: the Chromium page must come up with
# its rail, and the window's picture must show the same colours as Chromium's at a few
# points of the frame (the active rail button, the main area or the scene's own point,
# the footer, the right bar).
# The looks are "default" and "light" unless LOOKS names others of default, light,
# glass, outline and compact (LOOKS="default light glass outline compact").
# Usage: [LOOKS=...] frame_screenshots.sh OUTDIR [BUILD_DIR [SCENE...]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: frame_screenshots.sh OUTDIR [BUILD_DIR [SCENE...]]}" && cd "$1" && pwd)
build=$(cd "${2:-$here/../build}" && pwd)
scenes=("${@:3}")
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
# The layout variants on the default colours: glass cards, outline cards and buttons,
# the compact layout.
echo '{ "card_style": "glass" }' >"$looks/glass.json"
echo '{ "card_style": "outline", "button_style": "outline" }' >"$looks/outline.json"
echo '{ "compact_mode": true }' >"$looks/compact.json"
# LOOKS (names separated by blanks) picks the looks to take; the frame's two unless told.
for look_file in "$looks"/*.json; do
  case " ${LOOKS:-default light} " in
    *" $(basename "$look_file" .json) "*) ;;
    *) rm "$look_file" ;;
  esac
done
sizes="1180x760 1320x860"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

node "$here/frame_screenshots.mjs" "$build" "$out" "$looks" "${scenes[@]}" || failures=$((failures + 1))

# probes SIZE [POINTS]: points of the frame, "X,Y" in window coordinates, away from any
# text; with a scene's points file, its probe in place of the main area.
probes() {
  local w=${1%x*} h=${1#*x}
  echo "32,62"                     # the active rail button, above its icon
  if [ -n "${2:-}" ]; then
    awk '$1 == "probe" { print $2 "," $3 }' "$2"
  else
    echo "$((w / 2)),$((h - 140))" # the main area
  fi
  echo "$((w / 2)),$((h - 5))"     # the footer
  [ "$w" -gt 1240 ] && echo "$((w - 20)),$((h - 80))"  # the right bar
  true
}

frame_matches() {  # frame_matches SHOT REFERENCE SIZE [POINTS]
  local p
  for p in $(probes "$3" "${4:-}"); do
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

# shoot NAME SIZE [POINTS]: the window's picture once it shows what Chromium showed.
shoot() {
  local shot="$out/window-$1.png" reference="$out/chromium-$1.png" ok=""
  # The page may still be starting or laying out the new size: retry until it shows
  # the frame as Chromium does, within a deadline.
  for _ in $(seq 80); do
    if window_shot "$shot" && [ "$(identify -format %wx%h "$shot")" = "$2" ] && painted "$shot" &&
      [ -f "$reference" ] && frame_matches "$shot" "$reference" "$2" "${3:-}"; then
      ok=1
      break
    fi
    sleep 0.25
  done
  if [ -n "$ok" ]; then
    echo "ok   window-$1.png"
  else
    fail "window-$1.png: blank, not the frame, or not the colours of $(basename "$reference")"
    for p in $(probes "$2" "${3:-}"); do
      echo "     at $p: window $(pixel "$shot" "$p" 2>/dev/null || echo -) chromium $(pixel "$reference" "$p" 2>/dev/null || echo -)"
    done
  fi
}

# frame_shown SIZE: the window's frame (rail, footer) is painted at that size.
frame_shown() {
  local ref="$work/frame-ref.png"
  for _ in $(seq 80); do
    if window_shot "$ref" && [ "$(identify -format %wx%h "$ref")" = "$1" ] && painted "$ref"; then
      return 0
    fi
    sleep 0.25
  done
  return 1
}

# replay POINTS: the scene's steps with the real pointer and keyboard; clicks in window
# coordinates, typed texts Base64-encoded, keys by their X names.
replay() {
  local WIDTH HEIGHT X Y SCREEN WINDOW what a b
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  # The pointer starts off the window, as Chromium's does: one left over from the last
  # scene would light up whatever lies under it.
  local px=$((X + WIDTH + 10)) py=$((Y + HEIGHT + 10))
  [ "$px" -lt 1600 ] || px=$((X > 10 ? X - 10 : 0))
  [ "$py" -lt 1000 ] || py=$((Y > 10 ? Y - 10 : 0))
  xdotool mousemove "$px" "$py"
  while read -r what a b; do
    case $what in
      click) xdotool mousemove $((X + a)) $((Y + b)) click 1 ;;
      type) xdotool type --delay 40 -- "$(printf '%s' "$a" | base64 -d)" ;;
      key) xdotool key -- "$a" ;;
      *) continue ;;
    esac
    sleep 0.4
  done <"$1"
}

for look_file in "$looks"/*.json; do
  look=$(basename "$look_file" .json)
  if [ ${#scenes[@]} -eq 0 ]; then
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
      xdotool windowsize "$app_window" "${size%x*}" "${size#*x}"
      shoot "$look-$size" "$size"
    done
    close_app
    grep -a "CONSOLE.*ERROR" "$work/launcher-$look.out" && fail "the page's console shows errors ($look)"
    continue
  fi
  # A scene: the prepared home and a fresh window for each size, since the steps
  # change what the page shows.
  for scene in "${scenes[@]}"; do
    for size in $sizes; do
      name="$look-$scene-$size"
      points="$looks/points/$name"
      [ -f "$points" ] || { fail "$name: no points from the Chromium half"; continue; }
      rm -rf "$HOME/.rezedarozada"
      cp -r "$looks/homes/$look-$scene" "$HOME/.rezedarozada"
      if ! start_app "launcher-$name" "$build/kivo-launcher"; then
        fail "the launcher's window did not appear ($name)"
        kill "$app_pid" 2>/dev/null || true
        continue
      fi
      xdotool windowsize "$app_window" "${size%x*}" "${size#*x}"
      if frame_shown "$size"; then
        # the last layout of the new size before the pointer goes in
        sleep 0.5
        replay "$points"
        shoot "$name" "$size" "$points"
      else
        fail "window-$name.png: the window did not show its frame at $size"
      fi
      close_app
      grep -a "CONSOLE.*ERROR" "$work/launcher-$name.out" && fail "the page's console shows errors ($name)"
    done
  done
done

echo "pictures: $out"
[ "$failures" -eq 0 ]
