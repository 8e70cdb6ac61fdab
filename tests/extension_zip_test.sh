#!/bin/bash
# make gnome-extension's zips as a user outside Debian installs them: gnome-extensions install
# into an empty home, then a headless GNOME Shell with that home must run the extension from
# there and serve appquit through it.
# usage: tests/extension_zip_test.sh BUILD_DIR   (as root, like the other GNOME tests)
set -euo pipefail

build=$(cd "$1" && pwd)
unset WAYLAND_DISPLAY APPQUIT_DESKTOP
. "$(dirname "$0")/../scripts/desktop.sh"
start_desktop extension-zip "$build/tests/sample_window"

# Installed into the home the shell is then given, which holds nothing else.
home="$scratch/gnome/home"
mkdir -p "$home" "$scratch/none"
for zip in "$build"/*.shell-extension.zip; do
    env -i PATH="$PATH" HOME="$home" gnome-extensions install --force "$zip"
done
start_gnome_desktop extension-zip "$scratch/none"

# The shell runs the copy from the zip: of the two uuids, the one it has enabled (state 1) has its
# folder in that home. The shell may take its own name on the bus after the extension has taken
# appquit's, so its answer is waited for.
extension_info() { # uuid
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$1" 2>/dev/null
}
for _ in $(seq 200); do extension_info appquit@appquit.github.io >/dev/null && break; sleep 0.05; done
running=""
for uuid in appquit@appquit.github.io appquit-legacy@appquit.github.io; do
    info=$(extension_info "$uuid") || true
    [[ $info == *"'state': <1.0>"* ]] && running=$(grep -o "'path': <'[^']*'>" <<<"$info")
done
[[ $running == *"'$home/.local/share/gnome-shell/extensions/"* ]] ||
    { echo "extension-zip: the shell runs no extension from the zip (${running:-none})" >&2; exit 1; }
close_through "$build/appquit" gnome "Installed from the zip"
