#!/usr/bin/env bash
# The whole road once in the real window under Xvfb, with the real pointer and keyboard:
# create an instance in the library, open its page, press Play; the fake game (a real
# java process, build/fakegame) starts from a version installed from the fake vendor
# world (kivo-fakeworld), its lines reach the logs tab (copied from there to the
# clipboard and read back), it exits, and after a refresh of the library the page shows
# the play time the launch recorded. Pictures of each stage go to OUTDIR.
# Usage: window_road.sh OUTDIR [BUILD_DIR [GAME_SECONDS]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: window_road.sh OUTDIR [BUILD_DIR [GAME_SECONDS]]}" && cd "$1" && pwd)
build=$(cd "${2:-$here/../build}" && pwd)
game_seconds=${3:-8}
source "$here/xvfb_session.sh"
# Nothing leaves the machine: any address outside the fakes meets a closed port.
export HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost

fail() {
  echo "FAIL $*"
  [ -z "${app_window:-}" ] || shot failed 2>/dev/null || true
  exit 1
}

# The version from the fake vendor world, installed by the launcher's own code; the
# fake game's jar in place of the client jar.
mkfifo "$work/world-in"
"$build/kivo-fakeworld" serve <"$work/world-in" >"$work/world.json" &
server_pids+=($!)
exec 9>"$work/world-in"
for _ in $(seq 100); do [ -s "$work/world.json" ] && break; sleep 0.1; done
base=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["base"])' "$work/world.json")
"$build/kivo-fakeworld" install --base "$base" --home "$HOME" --version 1.20.1 >"$work/install.json"
grep -q '"ok":true' "$work/install.json" || fail "install from the fake world: $(cat "$work/install.json")"
cp "$build/fakegame/client.jar" "$HOME/.rezedarozada/versions/1.20.1/1.20.1.jar"
node "$here/window_road.mjs" prepare "$build" "$HOME"
node "$here/window_road.mjs" points "$build" "$HOME" "$work/points"

at() { awk -v n="$1" '$1 == n { print $2, $3 }' "$work/points"; }
typed() { awk -v n="$1" '$1 == "type" && $2 == n { print $3 }' "$work/points" | base64 -d; }
# shows NAME: the window shows Chromium's colour at the step's point (the page caught up).
shows() {
  local WIDTH HEIGHT X Y SCREEN WINDOW point
  point=$(awk -v n="$1" '$1 == "shows" && $2 == n { print $3 "," $4 }' "$work/points")
  [ -n "$point" ] || return 0
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  import -window root "$work/screen.png" 2>/dev/null || return 1
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/window.png"
  same_colour "$(pixel "$work/window.png" "$point")" "$(pixel "$work/points-$1.png" "$point")"
}
click() {
  local WIDTH HEIGHT X Y SCREEN WINDOW x y
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  read -r x y <<<"$(at "$1")"
  [ -n "$x" ] || fail "no point for $1"
  xdotool mousemove $((X + x)) $((Y + y)) click 1
  sleep 0.8  # apart from the next click, which is then no double click
  wait_for 30 shows "$1" || fail "the window does not show what Chromium showed after $1"
}
shot() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  xdotool mousemove $((X + WIDTH + 20)) $((Y + HEIGHT + 10))  # no hover, no tooltip
  sleep 0.3
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/road-$1.png"
  echo "     road-$1.png"
}
# The X clipboard, read the way any other program reads it.
clipboard() {
  timeout 5 xclip -selection clipboard -o 2>/dev/null || true
}
wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.25
  done
}

start_app road "$build/kivo-launcher" || fail "the launcher's window did not appear"
xdotool windowmove "$app_window" 0 0 windowsize "$app_window" 1500 980
wait_for 60 shows start || fail "the window shows no frame"
sleep 1

# Create the instance from the library's create card.
click create
# The name a letter at a time, each after a click that puts the caret at its end.
name=$(typed name)
for ((i = 0; i < ${#name}; i++)); do
  read -r nx ny <<<"$(at name)"
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  xdotool mousemove $((X + nx + 60)) $((Y + ny)) click 1
  sleep 0.3
  xdotool key End type -- "${name:i:1}"
  sleep 0.3
done
click make
instance_file() { grep -l '"name": *"Road"' "$HOME"/.rezedarozada/instances/*/instance.json 2>/dev/null | head -n1; }
created() { [ -n "$(instance_file)" ]; }
wait_for 10 created || fail "the instance was not created; there are: $(cat "$HOME"/.rezedarozada/instances/*/instance.json | grep '"name"' | tr -d '\n')"
game="$(dirname "$(instance_file)")/.minecraft"
cat >"$game/fakegame.txt" <<SCRIPT
out [main/INFO]: the fake game is running
out [main/WARN]: a warning from the fake game
err [main/ERROR]: an error line from the fake game
log [main/INFO]: written to the game's own log
sleep $((game_seconds * 1000))
out [main/INFO]: the fake game says goodbye
exit 0
SCRIPT
shot library
click tile
shot page

# Play: the game starts, its lines go to the live log.
click play
wait_for 60 test -s "$game/fakegame-argv.json" || fail "the fake game did not start"
click logs
sleep 1
shot running
record() { python3 -c 'import json,sys; r = json.load(open(sys.argv[1])); print(r["playtime_seconds"], r["last_played_at"])' "$(instance_file)"; }
played() { [ "$(record | cut -d' ' -f1)" -gt 0 ]; }
wait_for $((game_seconds + 60)) played || fail "the game's end was not recorded"
sleep 1
click copy
copied=$(clipboard)
for line in 'the fake game is running' 'a warning from the fake game' 'an error line from the fake game' 'the fake game says goodbye'; do
  grep -qF "$line" <<<"$copied" || fail "the logs tab does not show \"$line\"; it holds: $copied"
done
echo "ok   the logs tab shows the game's lines"
shot logs

# Back in the library, a refresh reads the recorded play time; the page shows it.
read -r playtime last <<<"$(record)"
[ "$playtime" -ge "$game_seconds" ] && [ "$last" -gt 0 ] || fail "play time $playtime, last launch $last"
click back
click refresh
sleep 1
click tile
sleep 1
shot after
echo "ok   played $playtime s (the header shows it as ◷ $((playtime / 60)) мин)"
close_app
grep -a "CONSOLE.*ERROR" "$work/road.out" && fail "the page's console shows errors"
echo "pictures: $out"
