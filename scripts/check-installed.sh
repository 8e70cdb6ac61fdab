#!/bin/bash
# Where the desktops are installed (make test-fresh's first root, after make deb): the package
# installed as a user installs it, then its /usr/bin/appquit on a headless KWin, which must grant
# it the window list through the package's own desktop entry, and on a headless GNOME Shell, which
# must serve it through the package's own extension once enabled. The root is thrown away after.
# usage: scripts/check-installed.sh BUILD_DIR PACKAGE.deb   (as root)
set -euo pipefail

build=$(cd "$1" && pwd)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$(realpath "$2")" >/dev/null

unset WAYLAND_DISPLAY APPQUIT_DESKTOP
. "$(dirname "$0")/desktop.sh"
start_desktop check-installed "$build/tests/sample_window"

fail() { echo "check-installed: $*" >&2; exit 1; }

# A window on the current compositor, closed by the installed appquit through that desktop's list.
close_through() { # desktop (as APPQUIT_DESKTOP names it), title
    "$build/tests/sample_wayland" --title "$2" --log "$scratch/windows.log" &
    track $!
    local listed=""
    for _ in $(seq 200); do
        APPQUIT_DESKTOP=$1 /usr/bin/appquit "$2" 2>"$scratch/errors" && { listed=yes; break; }
        sleep 0.05
    done
    [ -n "$listed" ] || fail "$1: /usr/bin/appquit does not see '$2': $(cat "$scratch/errors")"
    local out status=0
    out=$(APPQUIT_DESKTOP=$1 /usr/bin/appquit "$2" Q 10) || status=$?
    [ "$status" -eq 0 ] && [ "$out" = "Sending quit command to '$2'" ] ||
        fail "$1: status $status, printed: $out"
    echo "check-installed: $1 lists and closes windows for /usr/bin/appquit"
}

# No entry of the desktop's own: the package's grants /usr/bin/appquit.
start_kwin_desktop check-installed
close_through kde "Installed on KWin"
# No extension of the session's own: the shell finds the package's, enabled in its settings.
mkdir "$scratch/none"
start_gnome_desktop check-installed "$scratch/none"
close_through gnome "Installed on GNOME"
