#!/bin/sh
# Inside a fresh Debian root that has none of the build dependencies: installs the package as a
# user does, checks what it put where and that it runs, then removes it and checks that nothing
# of it is left. Everything apt pulls in must be for the package alone: once the package and
# what it pulled in are removed again, the root has exactly the packages it had before.
# usage: scripts/check-deb.sh PACKAGE.deb   (as root)
set -eu

deb=$1
export DEBIAN_FRONTEND=noninteractive
fail() { echo "check-deb: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

apt-get update -qq
# To look the man page up; no dependency of the package.
apt-get install -y -qq --no-install-recommends man-db >/dev/null
installed >/tmp/before
apt-get install -y -qq "$deb" >/dev/null
installed >/tmp/after
echo "check-deb: apt-get installed $(comm -13 /tmp/before /tmp/after | tr '\n' ' ')"

status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY appquit nomatch) || status=$?
[ "$status" -eq 2 ] || fail "appquit nomatch: status $status, not 2"
[ -z "$out" ] || fail "appquit nomatch printed: $out"
man -w appquit >/dev/null || fail "man -w finds no page"
grep -qx 'Exec=/usr/bin/appquit' /usr/share/applications/appquit.desktop ||
    fail "no desktop entry naming /usr/bin/appquit"
for uuid in appquit@appquit.github.io appquit-legacy@appquit.github.io; do
    [ -f "/usr/share/gnome-shell/extensions/$uuid/extension.js" ] || fail "no extension $uuid"
done

files=$(dpkg -L appquit)
apt-get remove -y -qq appquit >/dev/null
# A folder may stay only as another package's too (/usr/share/man/man1, say).
for f in $files; do
    [ "$f" != /. ] && [ -e "$f" ] || continue
    [ -d "$f" ] && dpkg -S "$f" >/dev/null 2>&1 || fail "$f is still there after apt-get remove"
done
apt-get autoremove -y -qq >/dev/null
installed >/tmp/removed
cmp -s /tmp/before /tmp/removed ||
    fail "apt-get pulled in more than the package needs: $(comm -3 /tmp/before /tmp/removed | tr '\n' ' ')"
echo "check-deb: installed, ran (status 2, silent), man page, desktop entry and extension in place, removed without a trace"
