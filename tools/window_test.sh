#!/usr/bin/env bash
# The real window under Xvfb and openbox:
#  - the launcher's first frames: the page's backdrop from the first one on;
#  - the launcher: window found by its process, title, inner size, minimum size, a
#    screenshot with the page painted, closed by the window manager with exit status 0;
#  - the launcher's title bar: drag, quick click, double click and the maximise button;
#  - the shell probe: commands answered inline and from another thread, refusals, events
#    in order, page files, link opener, navigation and frames, downloads of page-made
#    text, as the probe page reports them, and the page's own close operation;
#  - without a display the launcher ends with status 101 and its message.
# Usage: window_test.sh BUILD_DIR   (the screenshots stay in BUILD_DIR/window_test/)
set -euo pipefail
build=$(cd "${1:?usage: window_test.sh BUILD_DIR}" && pwd)
shots="$build/window_test"
mkdir -p "$shots"
source "$(dirname "$0")/xvfb_session.sh"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

geometry() {  # prints WIDTHxHEIGHT of the window
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  echo "${WIDTH}x${HEIGHT}"
}

wait_painted() {  # wait_painted FILE
  for _ in $(seq 60); do
    import -window root "$1" 2>/dev/null && painted "$1" && return 0
    sleep 0.25
  done
  return 1
}

position() {  # prints X,Y of the window
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  echo "$X,$Y"
}

# The page's title bar and its controls, driven with the real pointer.
window_controls() {
  local x y before after
  IFS=, read -r x y <<<"$(position)"
  # A press on the title bar's drag region held while the pointer moves drags the window.
  xdotool mousemove $((x + 500)) $((y + 18)) mousedown 1
  sleep 0.2
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x + 500 + step * 20)) $((y + 18 + step * 15))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.3
  after=$(position)
  check "dragging the title bar moves the window ($x,$y -> $after)" test "$after" = "$((x + 120)),$((y + 90))"
  # A quick click must not leave the window stuck to the pointer.
  IFS=, read -r x y <<<"$after"
  xdotool mousemove $((x + 500)) $((y + 18)) click 1
  sleep 0.3
  xdotool mousemove $((x + 300)) $((y + 300))
  sleep 0.3
  check "a quick click on the title bar leaves the window in place" test "$(position)" = "$after"
  # Double click on the title bar: maximised, and back.
  before=$(geometry)
  xdotool mousemove $((x + 500)) $((y + 18)) click --repeat 2 --delay 80 1
  sleep 0.8
  check "double click maximises (got $(geometry))" test "$(geometry)" = "1600x1000"
  xdotool mousemove 500 18 click --repeat 2 --delay 80 1
  sleep 0.8
  check "double click restores (got $(geometry))" test "$(geometry)" = "$before"
  # The maximise button, then its restore button at the same place.
  eval "$(xdotool getwindowgeometry --shell "$app_window")"
  xdotool mousemove $((X + WIDTH - 69)) $((Y + 19)) click 1
  sleep 0.8
  check "maximise button maximises (got $(geometry))" test "$(geometry)" = "1600x1000"
  xdotool mousemove $((1600 - 69)) 19 click 1
  sleep 0.8
  check "restore button restores (got $(geometry))" test "$(geometry)" = "$before"
}

# ---- the launcher's first frames ----------------------------------------------------
# Every colour the window's centre shows until the page has painted, from its first
# frame: the page's backdrop (20,15,12), never GTK's light grey nor an unpainted black.
"$build/kivo-launcher" >"$work/first.out" 2>&1 &
app_pid=$!
frames=$("$build/kivo-paint-watch" "$app_pid" "$(date +%s%N)" 60 || true)
echo "     $frames"
colours=${frames#*centre=}
check "the window is dark from its first frame" test "${colours%%>*}" = "20,15,12"
check "the window never shows GTK's grey" test "${colours/246,245,244/}" = "$colours"
app_window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n1 || true)
if [ -n "$app_window" ]; then close_app; else kill "$app_pid" 2>/dev/null || true; fi

# ---- the launcher ----------------------------------------------------------------
if start_app launcher "$build/kivo-launcher"; then
  echo "ok   launcher window mapped"
  check "title is 'kivo launcher'" test "$(xdotool getwindowname "$app_window")" = "kivo launcher"
  check "inner size 1180x760 (got $(geometry))" test "$(geometry)" = "1180x760"
  check "window icon from the logo" bash -c "xprop -id $app_window _NET_WM_ICON | grep -q 'Icon (48 x 48)'"
  check "no system frame" bash -c "xprop -id $app_window _MOTIF_WM_HINTS | grep -q '0x2, 0x0, 0x0'"
  check "window class kivo-launcher" bash -c "xprop -id $app_window WM_CLASS | grep -q 'kivo-launcher'"
  check "page painted" wait_painted "$shots/launcher.png"
  # Where WebKit paints on the CPU nothing in the window's own process draws with GL (the
  # launcher's own pick: no GPU and none of WebKit's renderer variables set by the user).
  if ! compgen -G '/dev/dri/renderD*' >/dev/null &&
    ! env | grep -qE '^(WEBKIT_(DISABLE_DMABUF_RENDERER|DISABLE_COMPOSITING_MODE|FORCE_COMPOSITING_MODE|DMABUF_RENDERER_FORCE_SHM|SKIA_ENABLE_CPU_RENDERING|WEB_RENDER_DEVICE_FILE))='; then
    check "without a GPU the window's process loads no GL driver" \
      bash -c "! grep -q -e '_dri\.so' -e 'libLLVM' /proc/$app_pid/maps"
  fi
  check "the page's start-up call reached the commands (migration marker written)" \
    test -e "$HOME/.rezedarozada/instances/.kivo-migrated"
  xdotool windowsize "$app_window" 500 300
  sleep 0.5
  size=$(geometry)
  check "minimum size 980x640 holds (got $size)" test "${size%x*}" -ge 980 -a "${size#*x}" -ge 640
  window_controls
  close_app
  check "closing the window ends the launcher with status 0 (got $app_status)" test "$app_status" -eq 0
  check "web and network processes end with it" test -z "$helpers_left"
  check "the page's console shows no errors" bash -c "! grep -q 'CONSOLE.*ERROR' '$work/launcher.out'"
else
  echo "FAIL launcher window did not appear"
  failures=$((failures + 1))
  kill "$app_pid" 2>/dev/null || true
fi
echo "--- launcher output"
tail -n 20 "$work/launcher.out" "$work/launcher.err" || true

# ---- the probe -------------------------------------------------------------------
expect_line() {  # expect_line TEXT: the probe printed a line containing TEXT
  grep -qF -- "$1" "$work/probe.out"
}
downloaded() {  # downloaded NAME TEXT: the web view saved a file NAME holding TEXT
  local file
  for _ in $(seq 50); do
    for file in "$HOME/$1" "$HOME/Downloads/$1"; do
      [ -f "$file" ] && [ "$(cat "$file")" = "$2" ] && return 0
    done
    sleep 0.1
  done
  return 1
}
if start_app probe "$build/kivo-shell-probe"; then
  for _ in $(seq 100); do grep -q "probe: done" "$work/probe.out" && break; sleep 0.1; done
  import -window root "$shots/probe.png" 2>/dev/null || true
  check "probe finished" expect_line "probe: done"
  check "the first load's script runs before the page's" expect_line "probe: first-load script 1"
  check "a reload does not run the first load's script" expect_line "probe: reloaded, first-load script absent"
  check "style sheet served and applied" expect_line "probe: style rgb(240, 138, 36)"
  check "inline reply keeps the arguments" expect_line 'probe: echo {"text":"Привет \"мир\" 🎮","n":1}'
  check "unknown command refused" expect_line 'probe: unknown "Command no_such_command not found"'
  check "ungranted shell operation refused" expect_line 'probe: refused "plugin:window|set_size not allowed on window main"'
  check "maximised query answers" expect_line "probe: maximised false"
  check "reply from another thread" expect_line 'probe: async "done"'
  lines='["from the main thread \"quoted\" тест","line 0","line 1","line 2"'
  check "events arrive in order" expect_line "probe: events $lines"
  check "events end with the empty line" grep -qF ',"line 49",""]' "$work/probe.out"
  check "unsubscribed events are not delivered" bash -c "! grep -q 'not subscribed' '$work/probe.out'"
  check "decoded path serves the document" expect_line "probe: fetch 200 text/html true"
  check "opener opens a web address" expect_line "probe: opened https://example.com/x?a=1&b=2"
  check "opener opens a mail address" expect_line "probe: opened mailto:someone@example.com"
  check "opener leaves file: alone" bash -c "! grep -q 'opened file:' '$work/probe.out'"
  check "opener leaves plain links alone" bash -c "! grep -q 'opened https://example.com/plain' '$work/probe.out'"
  check "navigation away is refused" expect_line "probe: still kivo://localhost/index.html"
  check "a frame of another origin reaches no command" bash -c "! grep -q 'frame reached' '$work/probe.out'"
  check "page-made text is saved as a download" downloaded probe-download.txt "probe download ✓"
  # The page closes its own window at the end, while a slow command still runs.
  app_status=0
  wait_start=$(date +%s)
  wait "$app_pid" || app_status=$?
  check "the page's close operation ends the probe with status 0 (got $app_status)" test "$app_status" -eq 0
  check "a running command does not hold the exit" test $(($(date +%s) - wait_start)) -lt 20
else
  echo "FAIL probe window did not appear"
  failures=$((failures + 1))
  kill "$app_pid" 2>/dev/null || true
fi
echo "--- probe output"
grep -a "probe" "$work/probe.out" | cut -c1-300 || true
tail -n 10 "$work/probe.err" || true

# ---- a data folder that cannot be created ------------------------------------------
rm -rf "$HOME" && mkdir -p "$HOME" && echo "in the way" >"$HOME/.rezedarozada"
if start_app blocked "$build/kivo-launcher"; then
  close_app
  check "a file in the data folder's place: the window still opens and closes with 0" test "$app_status" -eq 0
else
  echo "FAIL a file in the data folder's place keeps the window from opening"
  failures=$((failures + 1))
  kill "$app_pid" 2>/dev/null || true
fi

# ---- no display --------------------------------------------------------------------
status=0
env -u DISPLAY "$build/kivo-launcher" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
check "no display: status 101 (got $status)" test "$status" -eq 101
check "no display: message on the error output" grep -q "error while building the desktop shell" "$work/nodisplay.err"

echo "screenshots: $shots"
[ "$failures" -eq 0 ]
