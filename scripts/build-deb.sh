#!/bin/sh
# make deb: the Debian package, built as Debian builds one (dpkg-buildpackage and debhelper, from
# debian/), from a copy of the tree so that the tree itself stays clean, then checked by lintian,
# which must find no error. The package and lintian's report land in OUT_DIR.
# usage: scripts/build-deb.sh OUT_DIR
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src="$out/appquit-$version"
rm -rf "$src" "$out"/appquit_"$version"_*
mkdir "$src"
# The build folders (build*/) stay behind, and with them $out.
(cd "$top" && tar --exclude-vcs --exclude='./build*' -cf - .) | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage --no-sign --build=binary >"$out/build.log" 2>&1) || {
    tail -n 30 "$out/build.log" >&2
    exit 1
}
rm -rf "$src"
deb=$(ls "$out"/appquit_"$version"_*.deb)
lintian --fail-on error --info "$deb" | tee "$out/lintian.txt"
echo "deb: $deb"
dpkg-deb --field "$deb" Depends Recommends
