#!/bin/bash
# make demo: appquit at work on private headless desktops with a few sample windows, first on X11
# (Xvfb and openbox), then on Wayland: sway, KDE Plasma's KWin, then GNOME Shell. Everything it starts is
# stopped at the end, also on Ctrl-C or a failure.
# usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sample="$build/tests/sample_window"
sample_wayland="$build/tests/sample_wayland"
for binary in "$build/appquit" "$sample" "$sample_wayland"; do
    [ -x "$binary" ] || { echo "demo: $binary is missing; run make first" >&2; exit 1; }
done
export PATH="$build:$PATH"
bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi

# The session's own desktops stay out of it: each part below names its private one.
unset WAYLAND_DISPLAY APPQUIT_DESKTOP
. "$(dirname "$0")/desktop.sh"
start_desktop demo "$sample"

open_window() { # sample client, title, then its flags
    local client=$1 title=$2
    shift 2
    "$client" --title "$title" --log "$scratch/windows.log" "$@" &
    track $!
    for _ in $(seq 200); do appquit "$title" && return; sleep 0.05; done
    echo "demo: the window '$title' did not appear" >&2
    exit 1
}
open_window "$sample" "Text Editor - notes.txt" --delete --save --on-quit 300
open_window "$sample" "Text Editor - todo.txt" --delete --save --on-quit 300
open_window "$sample" "Calculator" --delete --save
open_window "$sample" "Stubborn Viewer" --delete --on-quit ignore

meaning=(
    "a window matched (and, after a quit request, every match went in time)"
    "wrong command line"
    "no window matched"
    "matching windows were still there at the timeout"
)
step() { # what it shows, then the arguments
    local what=$1
    shift
    printf '\n%s# %s%s\n$ appquit' "$bold" "$what" "$plain"
    [ $# -eq 0 ] || printf " '%s'" "$@"
    printf '\n'
    local status=0
    appquit "$@" || status=$?
    printf '%s exit status %d: %s\n' '->' "$status" "${meaning[$status]}"
}

# Two editors and a viewer that refuses on the current compositor, after the words that
# introduce it; then the editors are saved and closed, and the viewer asked.
editors_and_viewer() { # lines of introduction
    : >"$scratch/windows.log"
    open_window "$sample_wayland" "Text Editor - notes.txt" --on-quit 300
    open_window "$sample_wayland" "Text Editor - todo.txt" --on-quit 300
    open_window "$sample_wayland" "Stubborn Viewer" --on-quit ignore
    echo
    printf '%s\n' "$@"
    step "Save and close every text editor, waiting up to 10 s" "text editor" SQ 10
    echo "What the editors received:"
    sed 's/^/  /' "$scratch/windows.log"
    step "Close the viewer that refuses, waiting up to 2 s" stubborn Q 2
}

echo "A private desktop on $DISPLAY with openbox and four windows:"
xprop -root _NET_CLIENT_LIST | tr ',#' '\n\n' | grep -o '0x[0-9a-f]*' |
    while read -r id; do printf '  %s\n' "$(xprop -id "$id" _NET_WM_NAME | cut -d'"' -f2)"; done

step "Is a calculator running?" calculator
step "Is a spreadsheet running?" spreadsheet
step "Save and close every text editor, waiting up to 10 s" "text editor" SQ 10
echo "What the editors received:"
sed 's/^/  /' "$scratch/windows.log"
step "Close the viewer that refuses, waiting up to 2 s" stubborn Q 2
step "A wrong command line"

start_wayland_desktop demo
sway=${pids[-1]}
: >"$scratch/windows.log"
open_window "$sample_wayland" "Text Editor - notes.txt" --on-quit 300
open_window "$sample_wayland" "Text Editor - todo.txt" --on-quit 300
open_window "$sample_wayland" "Calculator"
open_window "$sample_wayland" "Stubborn Viewer" --on-quit ignore
viewer=${pids[-1]}
echo
echo "The same on Wayland: a private headless sway with the same four windows. appquit picks"
echo "Wayland, since WAYLAND_DISPLAY names a compositor that lists its windows; sway lists the"
echo "ones that exist when a client connects newest first. Wayland has no save request."
step "Is a calculator running?" calculator
step "Save and close every text editor, waiting up to 10 s" "text editor" SQ 10
echo "What the editors received:"
sed 's/^/  /' "$scratch/windows.log"
step "Close the viewer that refuses, waiting up to 2 s" stubborn Q 2

# The end of a session as a sway binding ends it (the README's recipe): sway runs the command,
# as its own user, with the calculator still open; the viewer's user has closed it by hand.
kill "$viewer"
wait "$viewer" 2>/dev/null || true
logout='appquit "" Q 30; [ $? -ne 3 ] && swaymsg exit || swaynag -m "Some windows did not close"'
printf '\n%s# Save and close everything, then log out: a binding in sway'"'"'s config%s\n' "$bold" "$plain"
echo "(The viewer's user has closed it by hand meanwhile; the calculator is still open.)"
echo "bindsym \$mod+Shift+e exec sh -c '$logout'"
SWAYSOCK=$(find "$scratch/sway" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n 1) \
    swaymsg "exec sh -c '${logout/appquit/$build/appquit >$scratch/sway/logout.log}'" >/dev/null
for _ in $(seq 600); do kill -0 "$sway" 2>/dev/null || break; sleep 0.05; done
sed 's/^/  /' "$scratch/sway/logout.log"
kill -0 "$sway" 2>/dev/null && { echo "demo: sway did not end" >&2; exit 1; }
echo "-> every window went, so the binding told sway to exit: the session is over."

# KWin lists windows only to programs a desktop entry names: this one names the demo's appquit.
start_kwin_desktop demo "$build/appquit"
editors_and_viewer \
    "KDE Plasma: a private headless KWin with three windows. KWin shows its window list only to" \
    "programs that a desktop entry names; make install writes one for the installed appquit, and" \
    "here one names this build's. KWin lists windows oldest first."
cp "$build/appquit" "$scratch/appquit-copy"
printf '\n%s# A copy that no entry names: KWin refuses it the list, and it goes on with X11%s\n' \
    "$bold" "$plain"
echo "\$ XDG_CURRENT_DESKTOP=KDE $scratch/appquit-copy stubborn"
status=0
XDG_CURRENT_DESKTOP=KDE "$scratch/appquit-copy" stubborn || status=$?
printf '%s exit status %d: %s\n' '->' "$status" "${meaning[$status]}"

# GNOME Shell lists windows to no client: appquit's shell extension lists them over the session
# bus, once its user has enabled it.
start_gnome_desktop demo "$build/gnome-shell/extensions"
editors_and_viewer \
    "GNOME: a private headless GNOME Shell with three windows. Its compositor lists windows to no" \
    "client; appquit's shell extension lists them and closes them over the session bus. appquit" \
    "looks for it when the compositor offers no window list. GNOME lists windows oldest first."
printf '\n%s# With the extension disabled, appquit goes on with X11 (here the Xvfb of the first part,\n# where the stubborn viewer still is) and says how to enable it%s\n' \
    "$bold" "$plain"
# The one this shell runs: the legacy one before GNOME 45, the other from 45 on.
for uuid in appquit@appquit.github.io appquit-legacy@appquit.github.io; do
    gnome_extensions info "$uuid" | grep -qE 'State: (ENABLED|ACTIVE)' || continue
    echo "\$ gnome-extensions disable $uuid"
    gnome_extensions disable "$uuid"
done
for _ in $(seq 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.NameHasOwner io.github.appquit.WindowList | grep -q false &&
        break
    sleep 0.05
done
echo "\$ XDG_CURRENT_DESKTOP=GNOME appquit stubborn"
status=0
XDG_CURRENT_DESKTOP=GNOME appquit stubborn || status=$?
printf '%s exit status %d: %s\n' '->' "$status" "${meaning[$status]}"
echo
echo "Done; the desktops and their windows are gone."
