# Shared pieces of the end-to-end tests: a scratch folder, cleanup of every
# process started, polling with a bound, a private Xvfb and a window manager
# on it.
#   source "$(dirname "$0")/lib.sh"
# shellcheck shell=bash

work=$(mktemp -d)
# Target names carry this, so that runs side by side (two checkouts, two
# users) never end each other's targets.
run=$$
pids=()
# SIGKILL for process $1 only while it is still a child of process $2 (this
# script by default). Bash reaps a child as soon as it ends, and the kernel
# soon hands its number to another process: a bare `kill -9` of a number
# kept from earlier ends whatever holds it now, and the tests often run as
# root.
kill_child() {
  local stat parent grandparent
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -r _ parent _ <<<"${stat##*) }"
  # A grandchild started through a subshell of ours counts too, while that
  # subshell still holds it: its number cannot have been handed on.
  if [[ -z "${2:-}" && "$parent" != "$$" ]]; then
    stat=$(cat "/proc/$parent/stat" 2>/dev/null) || return 0
    read -r _ grandparent _ <<<"${stat##*) }"
    [[ "$grandparent" == "$$" ]] || return 0
    parent=$$
  fi
  # It may still end by itself meanwhile.
  [[ "$parent" != "${2:-$$}" ]] || kill -9 "$1" 2>/dev/null || true
  return 0
}
cleanup() {
  # The last started first, so that a grandchild goes before the subshell
  # that holds it.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill_child "${pids[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=tests/e2e/poll.sh
source "${BASH_SOURCE[0]%/*}/poll.sh"

# A process is over once it has gone or become a zombie.
ended() {
  local state
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ -z "$state" || "$state" == Z ]]
}

window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n "$(window_of "$1")" ]]; }
width_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
main_window_shown() { local id; id=$(window_of '^Tarvok$') && [[ -n "$id" && $(width_of "$id") == 438 ]]; }

# Starts a private Xvfb, keeps its PID in $xvfb and points DISPLAY at it; Qt
# then uses X11 only.
start_xvfb() {
  # -noreset: a server that resets when its last client goes takes no
  # clients meanwhile, which a busy machine can make long enough to matter.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb=$!
  pids+=($xvfb)
  within 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# Runs a command with no display to open.
without_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

# Starts openbox on the Xvfb of start_xvfb and waits until it manages
# windows: it advertises itself on the root window before that, and loses a
# window mapped meanwhile, so its start-up command tells. Its iconify
# animation is off: a click made while it plays is lost.
start_openbox() {
  sed 's|<animateIconify>yes</animateIconify>|<animateIconify>no</animateIconify>|' \
    /etc/xdg/openbox/rc.xml >"$work/openbox.xml"
  XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work XDG_DATA_HOME=$work \
    openbox --sm-disable --config-file "$work/openbox.xml" \
    --startup "touch '$work/openbox-ready'" >"$work/openbox.log" 2>&1 &
  pids+=($!)
  within 10 test -e "$work/openbox-ready" || fail "openbox did not start: $(cat "$work/openbox.log")"
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# The program's first top-level window, mapped or not (Qt's helper windows
# carry no class).
tarvok_window() { xdotool search --classname '^tarvok$' 2>/dev/null | head -n 1; }
has_tarvok_window() { [[ -n "$(tarvok_window)" ]]; }
# Iconic as both ICCCM and EWMH see it; or shown, normal and on screen.
iconic() {
  local props
  props=$(xprop -id "$1" WM_STATE _NET_WM_STATE 2>/dev/null) || return 1
  [[ "$props" == *"window state: Iconic"* && "$props" == *_NET_WM_STATE_HIDDEN* ]]
}
shown() {
  local props
  props=$(xprop -id "$1" WM_STATE _NET_WM_STATE 2>/dev/null) || return 1
  [[ "$props" == *"window state: Normal"* && "$props" != *_NET_WM_STATE_HIDDEN* ]] &&
    xwininfo -id "$1" | grep -q 'Map State: IsViewable'
}
window_states() { xprop -id "$1" WM_STATE _NET_WM_STATE | tr -s '\t\n' '  '; }

# A window of process $1 that is mapped and, under a window manager, managed.
managed_window_of() {
  local id
  id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
  [[ -n "$id" ]] || return 1
  wm_running || return 0
  xprop -root _NET_CLIENT_LIST | grep -q "$(printf '0x%x' "$id")"
}

# The window as the user sees it: the window manager's frame around `$1`, or
# the window itself without one.
frame_of() {
  local parent root
  root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
  parent=$(xwininfo -tree -id "$1" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  if [[ "$parent" == "$root" ]]; then echo "$1"; else echo "$parent"; fi
}
# x y width height of window $1 on the screen.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /^  Width/ {w = $NF} /^  Height/ {h = $NF} END {print x, y, w, h}'
}
# The visible top-level window of the program captioned exactly $1.
visible_named() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^tarvok$' 2>/dev/null); do
    [[ "$(xprop -id "$id" WM_NAME 2>/dev/null)" == *"= \"$1\"" ]] && { echo "$id"; return 0; }
  done
  return 1
}
has_visible_named() { visible_named "$1" >/dev/null; }
viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }

# Reaps child $1 and sets `status` to its exit status as `wait` gives it:
# 128 + the signal for a signalled process.
reap() {
  status=0
  wait "$1" || status=$?
}

# Starts the script's target, a copy of sleep at $work/$target_name under a
# name unique to the run, for 1000 s: its PID in $target, its start (in
# $SECONDS) in $started.
start_target() {
  "$work/$target_name" 1000 &
  target=$!
  pids+=($target)
  started=$SECONDS
}

# Starts the test notification server, $server_program, with the options
# given: its PID in $server, the calls it gets in $work/calls.
start_server() {
  "$server_program" "$@" >"$work/calls" 2>"$work/server.err" &
  server=$!
  pids+=($server)
  within 10 grep -q '^ready$' "$work/calls" || fail "no notification server: $(cat "$work/server.err")"
}
# Whether the notification server was called with a line holding $1.
calls_hold() { grep -qF -- "$1" "$work/calls"; }

# Clicks the Exit button of the one main window on the display.
click_exit() { xdotool mousemove --window "$(window_of '^Tarvok$')" 388 46 click 1; }

# A target of the test's own for a watch with a rest, and its state file:
# sets target_name (NAME and the run's number) and state, and copies sleep
# under that name. XDG_STATE_HOME must be set.
use_state_target() {
  target_name=$1-$run
  state=$XDG_STATE_HOME/tarvok/$target_name.rest
  cp /bin/sleep "$work/$target_name"
}
# A field of the state file, its times' wall clock first.
field() { sed -n "s/^$1 //p" "$state" 2>/dev/null; }
timing() { [[ -n "$(field timing-since)" && "$(field timing-since)" != - ]]; }
not_timing() { [[ "$(field timing-since)" == - ]]; }
resting() { [[ -n "$(field rest-until)" && "$(field rest-until)" != - ]]; }
