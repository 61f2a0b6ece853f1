#!/usr/bin/env bash
# Checks the minimized start on a real GNOME Shell, headless, with each of
# Qt's plugins: native Wayland and X11 through XWayland; then, on Wayland,
# that Tarvok's shell extension closes a GTK program at the limit by its own
# close and refuses any other caller, that "Show Tarvok" with the panel's
# token restores the window, that a watch's window belongs to the watch's
# own entry, and that the chooser's offer enables the extension when it is
# off. What is checked is read from the compositor itself.
# Not part of the test command.
#   scripts/desktop-check.sh [PATH-TO-TARVOK] [STARTS-PER-PLUGIN]
# Needs: gnome-shell xwayland dbus-daemon libglib2.0-bin (gdbus) libgtk-3-dev
# and a C compiler, on Debian:
#   apt-get install --no-install-recommends gnome-shell xwayland libglib2.0-bin libgtk-3-dev gcc
set -euo pipefail
# shellcheck source=tests/e2e/poll.sh
source "$(dirname "$(realpath "$0")")/../tests/e2e/poll.sh"

# The shell runs in private mount, network and PID namespaces, with a /proc
# of its own (Tarvok refuses a /proc of another PID namespace), its own /tmp
# (so its X display and lock files collide with nothing), no logind, and
# everything it starts ends with the check.
if [[ "${1:-}" != --inside ]]; then
  cd "$(dirname "$0")/.."
  tarvok=$(realpath "${1:-build/test/tarvok}")
  starts=${2:-5}
  [[ -x "$tarvok" ]] || { echo "no tarvok at $tarvok: build it first (scripts/test.sh)" >&2; exit 2; }
  for command in gnome-shell Xwayland dbus-daemon gdbus unshare cc pkg-config; do
    command -v "$command" >/dev/null || {
      echo "$command is missing: apt-get install --no-install-recommends gnome-shell xwayland libglib2.0-bin libgtk-3-dev gcc" >&2
      exit 2
    }
  done
  pkg-config --exists gtk+-3.0 || { echo "GTK 3 is missing: apt-get install libgtk-3-dev" >&2; exit 2; }
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(--user --map-root-user)
  exec unshare "${as_root[@]}" --mount --net --pid --fork --mount-proc --propagation private \
    "$(realpath "$0")" --inside "$tarvok" "$starts"
fi
tarvok=$2
starts=$3
sources=$(dirname "$(realpath "$0")")/..

mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp
mkdir -m 1777 /tmp/.X11-unix
# Without logind's folder the shell uses its stand-in login manager instead
# of waiting for logind on the (empty) system bus.
[[ -d /run/systemd ]] && mount -t tmpfs tmpfs /run/systemd

export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export GSETTINGS_BACKEND=keyfile
mkdir -p "$HOME" "$XDG_CONFIG_HOME/glib-2.0/settings" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY

# org.gnome.Shell.Eval answers only in unsafe mode, which this extension sets.
extension=$XDG_DATA_HOME/gnome-shell/extensions/unsafe-mode@tarvok-check
mkdir -p "$extension"
cat >"$extension/metadata.json" <<'EOF'
{"uuid": "unsafe-mode@tarvok-check", "name": "Unsafe mode for the check",
 "description": "Lets the desktop check read window state.", "shell-version": ["43", "44"]}
EOF
cat >"$extension/extension.js" <<'EOF'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
EOF
# Tarvok's own extension, told which tarvok may call it.
close_extension=$XDG_DATA_HOME/gnome-shell/extensions/tarvok-close@tarvok
mkdir -p "$close_extension"
cp "$sources"/resources/gnome-shell/tarvok-close@tarvok/{metadata.json,extension.js} "$close_extension/"
echo "$tarvok" >"$close_extension/tarvok-path"
# The watch's hidden entry, by which the shell names its window's
# application; GIO takes an entry only where its program is on the PATH.
export PATH=$(dirname "$tarvok"):$PATH
mkdir -p "$XDG_DATA_HOME/applications"
cp "$sources/resources/tarvok-watch.desktop" "$XDG_DATA_HOME/applications/"
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/shell]
enabled-extensions=['unsafe-mode@tarvok-check', 'tarvok-close@tarvok']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false
EOF

# A session bus, and a stand-in system bus with nothing on it.
cat >/tmp/system-bus.conf <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$XDG_RUNTIME_DIR/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file=/tmp/system-bus.conf --fork
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system_bus_socket
dbus-daemon --session --fork --print-address=3 3>/tmp/session-bus
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 /tmp/session-bus)
export DBUS_SESSION_BUS_ADDRESS

log=/tmp/gnome-shell.log
gnome-shell --wayland --headless --virtual-monitor 1024x768 >"$log" 2>&1 &
shell=$!

fail() {
  echo "desktop check: $*" >&2
  echo "--- the shell's log, last lines:" >&2
  grep -v -e 'sweeping phase' -e 'offending signal' -e '^== Stack' -e '^$' "$log" | tail -n 20 >&2
  exit 1
}

# Runs JavaScript in the shell and prints its result, unquoted.
shell_eval() {
  local answer
  answer=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
  [[ "$answer" == "(true, "* ]] || return 1
  answer=${answer#"(true, '"}
  answer=${answer%"')"}
  answer=${answer#\"}
  echo "${answer%\"}"
}
shell_answers() { [[ "$(shell_eval '1 + 1')" == 2 ]]; }

within 60 shell_answers || fail "GNOME Shell did not answer on org.gnome.Shell.Eval"
x_ready() { ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null 2>&1 && grep -q 'Using public X11 display' "$log"; }
within 30 x_ready || fail "XWayland did not start"
export WAYLAND_DISPLAY=wayland-0
DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
export DISPLAY XAUTHORITY
echo "GNOME Shell $(gnome-shell --version | sed 's/[^0-9.]//g'), WAYLAND_DISPLAY=$WAYLAND_DISPLAY, DISPLAY=$DISPLAY"

# "minimized visible client-type" of the Tarvok window of process $1, or
# nothing before it has one. Client type 0 is Wayland, 1 is X11.
window_state() {
  shell_eval "(() => {
    const actor = global.get_window_actors().find(a =>
        a.meta_window.get_pid() === $1 && a.meta_window.get_title() === 'Tarvok');
    if (!actor) return '';
    const w = actor.meta_window;
    return [w.minimized, actor.visible, w.get_client_type()].join(' ');
  })()"
}
is_minimized() { [[ "$(window_state "$1")" == "true false "* ]]; }
is_shown() { [[ "$(window_state "$1")" == "false true "* ]]; }
has_window() { [[ -n "$(window_state "$1")" ]]; }

# The shell starts in its overview; the check works on the desktop itself.
overview_hidden() { [[ "$(shell_eval 'imports.ui.main.overview.hide(); imports.ui.main.overview.visible')" == false ]]; }
within 10 overview_hidden || fail "the overview stayed open"

# Restores the window as the shell does when it is picked: unminimize,
# activate, leave the overview.
restore() {
  shell_eval "(() => {
    const w = global.get_window_actors().map(a => a.meta_window).find(w =>
        w.get_pid() === $1 && w.get_title() === 'Tarvok');
    w.unminimize();
    w.activate(global.get_current_time());
    imports.ui.main.overview.hide();
    return 'ok';
  })()" >/dev/null
}

# A virtual pointer, moved and clicked like a user's.
shell_eval "(() => {
  const { Clutter } = imports.gi;
  global._tarvokCheckPointer = Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  return 'ok';
})()" >/dev/null

# Clicks the Minimize button. It sits at 344,6 (89 x 25) in the 438 x 102
# client area; Qt's own decoration on Wayland adds equal side and bottom
# borders and a title bar.
click_minimize() {
  shell_eval "(() => {
    const w = global.get_window_actors().map(a => a.meta_window).find(w =>
        w.get_pid() === $1 && w.get_title() === 'Tarvok');
    const r = w.frame_rect_to_client_rect(w.get_frame_rect());
    const side = Math.round((r.width - 438) / 2);
    const top = r.height - 102 - side;
    const t = imports.gi.GLib.get_monotonic_time();
    global._tarvokCheckPointer.notify_absolute_motion(t, r.x + side + 380, r.y + top + 14);
    global._tarvokCheckPointer.notify_absolute_motion(t + 50000, r.x + side + 388, r.y + top + 18);
    return 'ok';
  })()" >/dev/null
  sleep 0.3
  local button
  for button in PRESSED RELEASED; do
    shell_eval "(() => {
      const { Clutter, GLib } = imports.gi;
      global._tarvokCheckPointer.notify_button(GLib.get_monotonic_time(),
          Clutter.BUTTON_PRIMARY, Clutter.ButtonState.$button);
      return 'ok';
    })()" >/dev/null
    sleep 0.1
  done
}

cycles=3
status=0
for plugin in wayland xcb; do
  expected_type=0
  [[ $plugin == xcb ]] && expected_type=1
  minimized=0 restored=0 reminimized=0 wrong_plugin=0
  for ((start = 1; start <= starts; start++)); do
    QT_QPA_PLATFORM=$plugin "$tarvok" "/f:desktop-check-nothing-$start" >/tmp/tarvok.log 2>&1 &
    app=$!
    if ! within 15 has_window "$app"; then
      echo "$plugin start $start: no window ($(head -n 3 /tmp/tarvok.log))" >&2
      kill "$app" 2>/dev/null || true
      continue
    fi
    [[ "$(window_state "$app")" == *" $expected_type" ]] || wrong_plugin=$((wrong_plugin + 1))
    # Settled minimized, and still so a second later.
    if within 5 is_minimized "$app" && sleep 1 && is_minimized "$app"; then
      minimized=$((minimized + 1))
    else
      echo "$plugin start $start: not minimized: $(window_state "$app") (minimized visible type)" >&2
    fi
    for ((cycle = 1; cycle <= cycles; cycle++)); do
      restore "$app"
      if within 5 is_shown "$app"; then
        restored=$((restored + 1))
      else
        echo "$plugin start $start: restore $cycle failed: $(window_state "$app")" >&2
        continue
      fi
      sleep 0.5
      click_minimize "$app"
      if within 5 is_minimized "$app"; then
        reminimized=$((reminimized + 1))
      else
        echo "$plugin start $start: Minimize $cycle failed: $(window_state "$app")" >&2
      fi
    done
    kill "$app"
    wait "$app" 2>/dev/null || true
  done
  echo "QT_QPA_PLATFORM=$plugin: started minimized in $minimized of $starts starts;" \
    "restore worked $restored of $((starts * cycles)), Minimize after a restore $reminimized of $((starts * cycles))"
  ((wrong_plugin == 0)) || echo "QT_QPA_PLATFORM=$plugin: $wrong_plugin windows used the other plugin" >&2
  ((minimized == starts && restored == starts * cycles && reminimized == starts * cycles &&
    wrong_plugin == 0)) || status=1
done

# -- Wayland: the close through the extension, Show with a token, the watch's entry.
export QT_QPA_PLATFORM=wayland
gtk_target=/tmp/gtk-closes-at-limit-$$
cc -o "$gtk_target" "$sources/tests/support/gtk_close_client.c" \
  $(pkg-config --cflags --libs gtk+-3.0) || fail "the GTK test program did not build"
extension_state() { shell_eval "imports.ui.main.extensionManager.lookup('tarvok-close@tarvok')?.state"; }
within 10 eval '[[ "$(extension_state)" == 1 ]]' || fail "the close extension is not enabled: state $(extension_state)"

# "count wm-class client-type" of the windows of process $1.
windows_of() {
  shell_eval "(() => {
    const ws = global.display.list_all_windows().filter(w => w.get_pid() === $1);
    return [ws.length, ws.map(w => w.get_wm_class()).join(','),
            ws.map(w => w.get_client_type()).join(',')].join(' ');
  })()"
}
has_windows() { [[ "$(windows_of "$1")" != "0 "* ]]; }

GDK_BACKEND=wayland "$gtk_target" gtk-closes-at-limit &
gtk=$!
within 15 has_windows "$gtk" || fail "the GTK program shows no window"
[[ "$(windows_of "$gtk")" == *" 0" ]] || fail "the GTK program is no Wayland client: $(windows_of "$gtk")"

# Any caller but Tarvok is refused: gdbus here.
refusal=$(gdbus call --session --dest org.gnome.Shell --object-path /org/tarvok/Close \
  --method org.tarvok.Close.CloseWindowsOf "$gtk" 2>&1) && fail "gdbus was answered: $refusal"
[[ "$refusal" == *AccessDenied* ]] || fail "gdbus was not refused as such: $refusal"
sleep 1
kill -0 "$gtk" 2>/dev/null && has_windows "$gtk" || fail "the GTK program went after a refused request"
echo "the extension refused gdbus: ${refusal##*: }"

# At the limit, Tarvok asks through the extension, and the program closes
# itself: status 0, no signal.
started=$(date +%s%N)
# Its Wayland requests are logged, to tell a restore by the token from one by
# showing the window afresh.
WAYLAND_DEBUG=1 "$tarvok" "/f:gtk-closes-at-limit-$$" /t:0 /i:1 >/tmp/tarvok-close.log 2>&1 &
watch=$!
gtk_status=0
wait "$gtk" || gtk_status=$?
ended=$(date +%s%N)
((gtk_status == 0)) || fail "the GTK program ended with status $gtk_status, not by its own close;" \
  "Tarvok said: $(grep -v -e '^\[' -e '^ ' /tmp/tarvok-close.log | head -n 5)"
echo "the GTK program closed itself at the limit, status 0, $(((ended - started) / 1000000)) ms after Tarvok started"

# The watch's window belongs to the watch's own entry.
within 15 has_window "$watch" || fail "the watch shows no window"
app_of() {
  shell_eval "(() => {
    const w = global.display.list_all_windows().find(w => w.get_pid() === $1 && w.get_title() === 'Tarvok');
    return [w.get_wm_class(), imports.gi.Shell.WindowTracker.get_default().get_window_app(w).get_id()].join(' ');
  })()"
}
[[ "$(app_of "$watch")" == "tarvok-watch tarvok-watch.desktop" ]] ||
  fail "the watch's window belongs to $(app_of "$watch"), not tarvok-watch"
echo "the watch's window: app id and application $(app_of "$watch")"

# "Show Tarvok" as the AppIndicator extension asks for it: a token from the
# shell's own launch context first, then the item's activation.
within 5 is_minimized "$watch" || fail "the watch did not start minimized"
item=
for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "':1\.[0-9]*'" | tr -d "'"); do
  pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p') || true
  [[ "$pid" == "$watch" ]] && item=$name
done
[[ -n "$item" ]] || fail "the watch has no bus connection"
shows=0
for ((round = 1; round <= 3; round++)); do
  token=$(shell_eval "(() => {
    const { Gio } = imports.gi;
    // A click's time, as the panel has one; Eval runs in no event.
    const context = global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1);
    const app = Gio.AppInfo.create_from_commandline('true', 'token', Gio.AppInfoCreateFlags.NONE);
    return context.get_startup_notify_id(app, []);
  })()")
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.ProvideXdgActivationToken "$token" >/dev/null
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
  if within 5 is_shown "$watch"; then
    shows=$((shows + 1))
  else
    echo "Show $round with a token: $(window_state "$watch")" >&2
  fi
  sleep 0.5
  click_minimize "$watch"
  within 5 is_minimized "$watch" || echo "Minimize after Show $round failed: $(window_state "$watch")" >&2
done
# The shell's launch tokens are its own name's; those Qt asks for are not.
activations=$(grep -c -E -e '-> xdg_activation_v1@[0-9]+\.activate\("gnome-shell/token/' /tmp/tarvok-close.log || true)
echo "Show Tarvok with a token restored the window $shows of 3 times, with $activations activations by the token"
((shows == 3 && activations == 3)) || status=1
kill "$watch"
wait "$watch" 2>/dev/null || true

# -- The chooser's offer: with the extension installed but off, its button
# (Alt+W, pressed on a virtual keyboard) has the shell enable it, as the
# shell's own state then tells.
extension_info_state() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo tarvok-close@tarvok |
    sed -n "s/.*'state': <\([0-9.]*\)>.*/\1/p"
}
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.gnome.Shell.Extensions.DisableExtension tarvok-close@tarvok >/dev/null
within 10 eval '[[ "$(extension_info_state)" == 2.0 ]]' ||
  fail "the close extension was not disabled: state $(extension_info_state)"
shell_eval "(() => {
  const { Clutter } = imports.gi;
  global._tarvokCheckKeyboard = Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
  return 'ok';
})()" >/dev/null
"$tarvok" /c >/tmp/tarvok-chooser.log 2>&1 &
chooser=$!
has_chooser() {
  [[ "$(shell_eval "global.display.list_all_windows().some(w =>
      w.get_pid() === $chooser && w.get_title() === 'Tarvok: choose a program')")" == true ]]
}
within 15 has_chooser || fail "the chooser shows no window ($(head -n 3 /tmp/tarvok-chooser.log))"
# Alt+W to the chooser, raised and given the keyboard, until the shell has
# enabled the extension: the offer shows once the shell has answered it, and
# before that the letter reaches nothing.
press_enable() {
  shell_eval "(() => {
    const { Clutter, GLib } = imports.gi;
    const w = global.display.list_all_windows().find(w =>
        w.get_pid() === $chooser && w.get_title() === 'Tarvok: choose a program');
    imports.ui.main.overview.hide();
    w.activate(global.get_current_time());
    const k = global._tarvokCheckKeyboard, t = GLib.get_monotonic_time();
    k.notify_keyval(t, Clutter.KEY_Alt_L, Clutter.KeyState.PRESSED);
    k.notify_keyval(t + 10000, Clutter.KEY_w, Clutter.KeyState.PRESSED);
    k.notify_keyval(t + 20000, Clutter.KEY_w, Clutter.KeyState.RELEASED);
    k.notify_keyval(t + 30000, Clutter.KEY_Alt_L, Clutter.KeyState.RELEASED);
    return 'ok';
  })()" >/dev/null
  sleep 0.5
  [[ "$(extension_info_state)" == 1.0 ]]
}
if within 30 press_enable; then
  echo "the chooser's offer enabled the extension: GetExtensionInfo state $(extension_info_state)"
else
  echo "the chooser's offer did not enable the extension: state $(extension_info_state)" >&2
  status=1
fi
kill "$chooser"
wait "$chooser" 2>/dev/null || true

kill "$shell" 2>/dev/null || true
exit "$status"
