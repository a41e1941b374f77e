# Sourced by the window test and the start-up benchmark: a fresh home and an Xvfb
# display with openbox, torn down on exit. Sets `work` (a temporary folder) and DISPLAY.
work=$(mktemp -d)
server_pids=()
xvfb_cleanup() {
  for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap xvfb_cleanup EXIT

# Nothing of the machine's own user is touched.
export HOME="$work/home" USERPROFILE="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

# Xvfb picks a free display number itself and writes it to the file.
Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
server_pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
server_pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

# start_app NAME BINARY: starts it and waits for its window; sets app_pid and app_window.
start_app() {
  "$2" >"$work/$1.out" 2>"$work/$1.err" &
  app_pid=$!
  app_window=""
  for _ in $(seq 1000); do
    app_window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n1 || true)
    [ -n "$app_window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.03
  done
  [ -n "$app_window" ]
}

# close_app: asks the window manager to close the window and waits for the process and
# its web and network processes; sets app_status and helpers_left.
close_app() {
  local children c
  children=$(pgrep -P "$app_pid" || true)
  wmctrl -i -c "$(printf '0x%08x' "$app_window")"
  app_status=0
  wait "$app_pid" || app_status=$?
  for _ in $(seq 50); do
    local alive=""
    for c in $children; do kill -0 "$c" 2>/dev/null && alive=1; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  helpers_left=""
  for c in $children; do kill -0 "$c" 2>/dev/null && helpers_left="$helpers_left $c"; done
  true
}

# painted FILE: the window's part of a screenshot holds more than a handful of colours.
painted() {
  local WIDTH HEIGHT X Y SCREEN WINDOW colours
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  colours=$(convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format %k info:)
  [ "$colours" -gt 8 ]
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
