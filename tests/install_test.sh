#!/bin/sh
# What make install puts where, under DESTDIR and a prefix of its own: the binary stripped, the
# man page, the desktop entry that grants KWin's window list to the installed binary by its
# absolute path, the prefix's and not DESTDIR's, and the GNOME Shell extension's two folders; then
# make uninstall's target takes every file and both extension folders away again.
# usage: tests/install_test.sh BUILD_DIR
set -eu

build=$1
dest=$(mktemp -d /tmp/appquit-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /opt/appquit --strip >/dev/null
root="$dest/opt/appquit"
[ -x "$root/bin/appquit" ] || fail "no bin/appquit"
readelf -S "$root/bin/appquit" | grep -q '\.symtab' && fail "bin/appquit is not stripped"
[ -f "$root/share/man/man1/appquit.1" ] || fail "no man page"
entry="$root/share/applications/appquit.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=/opt/appquit/bin/appquit' "$entry" || fail "Exec= is not the installed binary: $(grep Exec "$entry")"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_plasma_window_management' "$entry" ||
    fail "the entry does not name the window list"
grep -qx 'NoDisplay=true' "$entry" || fail "the entry shows in menus"
extensions="$root/share/gnome-shell/extensions"
for uuid in appquit@appquit.github.io appquit-legacy@appquit.github.io; do
    for file in extension.js metadata.json; do
        [ -f "$extensions/$uuid/$file" ] || fail "no $uuid/$file"
    done
    grep -q "\"uuid\": \"$uuid\"" "$extensions/$uuid/metadata.json" || fail "$uuid: wrong uuid"
done
[ "$(find "$dest" -type f | wc -l)" -eq 7 ] || fail "not seven files: $(find "$dest" -type f)"
DESTDIR="$dest" cmake --build "$build" --target uninstall >/dev/null
left=$(find "$dest" -type f; find "$extensions" -mindepth 1 -type d 2>/dev/null)
[ -z "$left" ] || fail "uninstall left: $left"
echo "install: binary (stripped), man page, desktop entry and GNOME Shell extension in place; uninstall takes them away"
