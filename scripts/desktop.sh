# Private headless desktops for make demo and make bench, sourced by both: Xvfb on a display it
# picks itself, with openbox; headless sway, run as nobody since sway refuses root; headless
# KWin, which grants its window list to the programs named; and headless GNOME Shell with
# appquit's extension, on private buses. They set DISPLAY or WAYLAND_DISPLAY (and on GNOME
# DBUS_SESSION_BUS_ADDRESS), and $scratch (a scratch folder); `track PID` adds a process to stop.
# Everything is stopped when the sourcing script ends, also on Ctrl-C.
# usage: . scripts/desktop.sh; start_desktop NAME SAMPLE_WINDOW; start_wayland_desktop NAME;
#        start_kwin_desktop NAME GRANTED_PROGRAM...; start_gnome_desktop NAME EXTENSIONS_DIR;
#        close_through APPQUIT DESKTOP TITLE; stop_x_server (the Xvfb of start_desktop);
#        stop_compositor (the sway or KWin started last)

pids=()
scratch=""
desktop_entry="$(dirname "${BASH_SOURCE[0]}")/../platform/wayland/appquit.desktop.in"
applications_menu="$(dirname "${BASH_SOURCE[0]}")/../tests/support/applications.menu"
track() { pids+=("$1"); }

# Only the tracked processes that still run are signalled: the id of one that has ended and been
# reaped may belong to another process by now. The shell's own job table knows which still run.
stop_desktop() {
    local running pid
    running=" $(jobs -rp | tr '\n' ' ') "
    for pid in "${pids[@]}"; do
        # It may still end between the two: a failed kill is no error.
        if [[ $running == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$scratch" ] || rm -rf "$scratch"
}
trap stop_desktop EXIT

# Stops the Xvfb of start_desktop, and with it its window manager and clients.
stop_x_server() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    unset DISPLAY
}
trap 'exit 130' INT TERM

# Stops the compositor of start_wayland_desktop or start_kwin_desktop, and with it its clients,
# so that the next desktop's runs share the machine with nothing of it.
stop_compositor() {
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
    unset WAYLAND_DISPLAY
}

start_desktop() { # name (for the scratch folder and messages), the sample_window binary
    scratch=$(mktemp -d "/tmp/appquit-$1-XXXXXX")
    exec 3<>"$scratch/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
    track $!
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
    [ -s "$scratch/display" ] || { echo "$1: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$scratch/display")"
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    track $!
    # A window mapped while openbox is still starting may be left unmanaged for good, so a probe
    # window is opened until openbox lists one; then it is closed and waited out of the list.
    for _ in $(seq 50); do
        "$2" --title "probe" &
        local probe=$! listed=""
        for _ in $(seq 10); do
            xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x' && { listed=1; break; }
            sleep 0.05
        done
        kill "$probe"
        wait "$probe" 2>/dev/null || true
        if [ -n "$listed" ]; then
            for _ in $(seq 100); do
                xprop -root _NET_CLIENT_LIST | grep -q '0x' || return 0
                sleep 0.05
            done
        fi
    done
    echo "$1: openbox did not start" >&2
    exit 1
}

start_wayland_desktop() { # name (for messages); needs $scratch from start_desktop
    local run="$scratch/sway"
    chmod 711 "$scratch" # sway's user reaches its own folder inside, and nothing else
    mkdir -m 700 "$run"
    echo "xwayland disable" >"$run/config"
    chown -R 65534:65534 "$run"
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$run/config" \
        >"$scratch/sway.log" 2>&1 &
    track $!
    compositor_pid=$!
    # sway makes its socket once its globals are there, and takes clients from then on.
    local socket
    for _ in $(seq 200); do
        socket=$(find "$run" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
        [ -n "$socket" ] && { export WAYLAND_DISPLAY=$socket; return; }
        sleep 0.05
    done
    echo "$1: sway did not start" >&2
    exit 1
}

start_kwin_desktop() { # name (for messages), then the programs KWin grants its window list to;
    # needs $scratch from start_desktop
    local name=$1 dir="$scratch/kwin" program i=0
    shift
    mkdir -p "$dir/xdg/applications" "$dir/xdg-config/menus" && mkdir -m 700 "$dir/run"
    # KWin 6 finds the entries only through an applications menu, which a Plasma session ships.
    cp "$applications_menu" "$dir/xdg-config/menus/"
    for program in "$@"; do
        sed "s|@APPQUIT_PATH@|$program|" "$desktop_entry" >"$dir/xdg/applications/granted$i.desktop"
        i=$((i + 1))
    done
    # A private session bus, where the caller gives one in kwin_bus, serves KWin's scripting; the
    # caller's own session bus is never KWin's.
    local bus=()
    [ -z "${kwin_bus:-}" ] || bus=(DBUS_SESSION_BUS_ADDRESS="$kwin_bus")
    # Through the dynamic loader, since a container may refuse the file capability that
    # kwin_wayland carries; KWin then needs its own Qt platform.
    env -i "${bus[@]}" PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$dir/run" \
        XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
        XDG_DATA_DIRS="$dir/xdg:/usr/local/share:/usr/share" XDG_CONFIG_DIRS="$dir/xdg-config:/etc/xdg" \
        LANG=C.UTF-8 KWIN_FORCE_OWN_QPA=1 \
        /lib64/ld-linux-x86-64.so.2 /usr/bin/kwin_wayland --virtual --width 1024 --height 768 \
        --no-lockscreen --no-global-shortcuts --socket wayland-kwin >"$scratch/kwin.log" 2>&1 &
    track $!
    compositor_pid=$!
    for _ in $(seq 200); do
        [ -S "$dir/run/wayland-kwin" ] && { export WAYLAND_DISPLAY="$dir/run/wayland-kwin"; return; }
        sleep 0.05
    done
    echo "$name: KWin did not start" >&2
    exit 1
}

start_gnome_desktop() { # name (for messages), the folder of the built extensions; needs $scratch
    # from start_desktop. gnome_extensions runs gnome-extensions on the shell's settings.
    local name=$1 dir="$scratch/gnome" bus
    mkdir -p "$dir/home/.local/share/gnome-shell/extensions" "$dir/config/glib-2.0/settings"
    mkdir -m 700 "$dir/run"
    cp -r "$2/." "$dir/home/.local/share/gnome-shell/extensions/"
    # Both entry points: the shell loads the one whose versions name it.
    printf '%s\n' '[org/gnome/shell]' \
        "enabled-extensions=['appquit-legacy@appquit.github.io', 'appquit@appquit.github.io']" \
        'disable-user-extensions=false' >"$dir/config/glib-2.0/settings/keyfile"
    # The shell's login manager wants a system bus too; a private one is enough.
    for bus in bus system; do
        dbus-daemon --session --nofork --address="unix:path=$dir/$bus" >>"$scratch/dbus.log" 2>&1 &
        track $!
    done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    gnome_env=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" GSETTINGS_BACKEND=keyfile)
    for _ in $(seq 200); do [ -S "$dir/bus" ] && [ -S "$dir/system" ] && break; sleep 0.05; done
    env -i PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$dir/run" "${gnome_env[@]}" \
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system" XDG_CURRENT_DESKTOP=GNOME \
        gnome-shell --wayland --headless --virtual-monitor 1024x768 --no-x11 \
        >"$scratch/gnome-shell.log" 2>&1 &
    track $!
    # The extension takes its name on the bus a moment after the shell's socket is there.
    for _ in $(seq 600); do
        if [ -S "$dir/run/wayland-0" ] && gdbus call --session --dest org.freedesktop.DBus \
            --object-path / --method org.freedesktop.DBus.NameHasOwner \
            io.github.appquit.WindowList 2>/dev/null | grep -q true; then
            export WAYLAND_DISPLAY="$dir/run/wayland-0"
            return
        fi
        sleep 0.05
    done
    echo "$name: GNOME Shell or its extension did not start" >&2
    exit 1
}

gnome_extensions() { # the arguments of gnome-extensions
    env "${gnome_env[@]}" gnome-extensions "$@"
}

# A window on the current compositor, listed and closed by APPQUIT through that desktop's list.
close_through() { # appquit, desktop (as APPQUIT_DESKTOP names it), title; needs $build
    local appquit=$1 desktop=$2 title=$3 listed="" out status=0
    "$build/tests/sample_wayland" --title "$title" --log "$scratch/windows.log" &
    track $!
    for _ in $(seq 200); do
        APPQUIT_DESKTOP=$desktop "$appquit" "$title" 2>"$scratch/errors" && { listed=yes; break; }
        sleep 0.05
    done
    [ -n "$listed" ] ||
        { echo "$desktop: $appquit does not see '$title': $(cat "$scratch/errors")" >&2; exit 1; }
    out=$(APPQUIT_DESKTOP=$desktop "$appquit" "$title" Q 10) || status=$?
    [ "$status" -eq 0 ] && [ "$out" = "Sending quit command to '$title'" ] ||
        { echo "$desktop: status $status, printed: $out" >&2; exit 1; }
}
