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

# No entry of the desktop's own: the package's grants /usr/bin/appquit.
start_kwin_desktop check-installed
close_through /usr/bin/appquit kde "Installed on KWin"
echo "check-installed: kde lists and closes windows for /usr/bin/appquit"
# No extension of the session's own: the shell finds the package's, enabled in its settings.
mkdir "$scratch/none"
start_gnome_desktop check-installed "$scratch/none"
close_through /usr/bin/appquit gnome "Installed on GNOME"
echo "check-installed: gnome lists and closes windows for /usr/bin/appquit"
