#!/bin/sh
# Installs the Debian packages that building, testing and the demo need, when any is missing.
# As root it runs apt-get; otherwise it prints the one line to run and fails.
# usage: scripts/install-deps.sh [test|bench|fuzz|fresh|windows|deb]
set -eu

# twm, mwm and xterm draw with the core X fonts, which a minimal system lacks. sway, KWin and
# GNOME Shell run the Wayland tests headless, with Xwayland for an X client under them; GNOME
# Shell's own session bus and the system bus it wants are private dbus-daemons. glxgears
# (mesa-utils) is a real X program that takes no close request. xauth makes the cookie of a
# connection the X server does not trust, as ssh -X forwards.
packages="cmake g++ make libxcb1-dev libwayland-dev libwayland-bin wayland-protocols
    plasma-wayland-protocols libsystemd-dev libgtest-dev xvfb xfonts-base openbox twm mwm xterm
    x11-utils xauth sway kwin-wayland gnome-shell dbus-daemon xwayland valgrind mesa-utils"
# More compositors for the tests where Debian has one that runs headless with a window list:
# labwc from 13 (trixie) on; wayfire, cage, phoc and Mir (mir-demos: miral-shell, with the
# platforms of a virtual display, software rendering and no input devices) after 13, as 13's
# wayfire wants a GPU and its cage offers no list. A run without one skips its tests and says so.
. /etc/os-release
case "${VERSION_CODENAME:-}" in
bookworm) ;;
trixie) packages="$packages labwc" ;;
*) packages="$packages labwc wayfire cage phoc mir-demos mir-platform-graphics-virtual
    mir-platform-rendering-egl-generic mir-platform-input-stub10 libegl-mesa0 libgl1-mesa-dri" ;;
esac
case "${1:-test}" in
bench) packages="$packages wmctrl xdotool xtrace strace gnuplot-nox" ;;
fuzz) packages="$packages clang libclang-rt-14-dev" ;;
fresh) packages="mmdebstrap" ;;
# The package's build dependencies (debian/control, and build-essential, which every Debian
# build assumes) and Debian's packaging tools.
# dh-dlopenlibdeps, from 13 on, reads which library a run may load.
deb) packages="build-essential cmake libxcb1-dev libsystemd-dev libwayland-dev libwayland-bin
    plasma-wayland-protocols debhelper dpkg-dev lintian"
    [ "${VERSION_CODENAME:-}" = bookworm ] || packages="$packages dh-dlopenlibdeps" ;;
# The posix flavour of mingw-w64 has the std::mutex that GoogleTest needs; googletest is the
# source it is built from.
windows) packages="cmake make g++-mingw-w64-x86-64-posix googletest wine wine64" ;;
esac

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $p"
done
# The tests type-check the GNOME Shell extension with TypeScript from the npm registry. Debian
# packages npm apart from Node.js; other Node.js builds bring their own.
if [ "${1:-test}" = test ] && ! command -v npm >/dev/null; then
    missing="$missing nodejs npm"
fi
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "appquit needs these Debian packages:$missing" >&2
    echo "run: sudo apt-get update && sudo apt-get install -y$missing" >&2
    exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
