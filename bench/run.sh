#!/bin/bash
# make bench: one non-matching search timed side by side with the floor (bench/floor.cpp: the
# same task-list requests and nothing more),
# wmctrl -l and xdotool search, for N windows on a private Xvfb with openbox; the X requests and
# blocking round trips of appquit and the floor, counted with xtrace and strace; the CPU a wait
# costs per poll; on headless sway, appquit against its IPC floor (bench/sway_floor.cpp); on
# headless KWin, appquit against its Plasma floor (bench/plasma_floor.cpp); and on headless GNOME
# Shell, appquit against a floor that makes the extension's one call (bench/gnome_floor.cpp).
# Not a test: nothing here passes or fails.
# usage: bench/run.sh BUILD_DIR [ROUNDS]   (BENCH_SIZES="10 100" runs fewer window counts,
#        BENCH_DESKTOPS="sway kwin" fewer desktops: x11 sway kwin gnome; BENCH_CPUS="4,5" other
#        cores, "all" every core)
set -euo pipefail
# The whole bench, desktops included, on two cores (BENCH_CPUS) where the machine has more: a
# shared machine's other work then moves the figures less.
cpus=${BENCH_CPUS:-0,1}
if [ -z "${BENCH_PINNED:-}" ] && [ "$(nproc)" -gt 2 ] && [ "$cpus" != all ]; then
    BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "$@"
fi

build=$(cd "${1:-build-bench}" && pwd)
rounds=${2:-31}
warmup=3
appquit="$build/appquit"
floor="$build/bench/floor"
timeit="$build/bench/timeit"
wl_floor="$build/bench/wl_floor"
sway_floor="$build/bench/sway_floor"
plasma_floor="$build/bench/plasma_floor"
gnome_floor="$build/bench/gnome_floor"
kwin_script="$build/bench/kwin_script"
sample="$build/tests/sample_window"
sample_wayland="$build/tests/sample_wayland"

unset WAYLAND_DISPLAY APPQUIT_DESKTOP # the session's own desktops stay out of it
. "$(dirname "$0")/../scripts/desktop.sh"
start_desktop bench "$sample"
# Timed as installed: stripped (make install), as every floor. KWin reads the whole executable
# each time a client connects, so there the size of the file counts.
mkdir "$scratch/bin"
for program in "$appquit" "$floor" "$wl_floor" "$sway_floor" "$plasma_floor" "$gnome_floor" "$kwin_script"; do
    install -s -m 755 "$program" "$scratch/bin/"
done
appquit="$scratch/bin/appquit" floor="$scratch/bin/floor" wl_floor="$scratch/bin/wl_floor"
sway_floor="$scratch/bin/sway_floor"
plasma_floor="$scratch/bin/plasma_floor" gnome_floor="$scratch/bin/gnome_floor"
kwin_script="$scratch/bin/kwin_script"

listed() { xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | wc -l; }

# Opens n windows in one client and waits until the window manager lists them all.
open_windows() { # n title [flags...]
    local n=$1 title=$2
    shift 2
    "$sample" --count "$n" --title "$title" "$@" &
    windows=$!
    track "$windows"
    for _ in $(seq 1200); do [ "$(listed)" -ge "$n" ] && return; sleep 0.1; done
    echo "bench: only $(listed) of $n windows listed" >&2
    exit 1
}
close_windows() {
    kill "$windows"
    wait "$windows" 2>/dev/null || true
    for _ in $(seq 200); do [ "$(listed)" -eq 0 ] && return; sleep 0.05; done
}

# Blocking round trips, counted with strace: each time the client, having written requests, then
# waits in poll() (sd-bus: ppoll()) for the socket to have something to read, or reads it
# straight away (sway's IPC). The first `setup`
# writes (the X connection setup) are left out.
roundtrips() { # setup, command...
    local setup=$1
    shift
    strace -y -o "$scratch/strace.log" -e trace=poll,ppoll,writev,sendmsg,sendto,write,read "$@" >/dev/null 2>&1 || true
    awk -v setup="$setup" '/^(writev|sendmsg|sendto|write\([0-9]+<socket:)/ {wrote = writes++ >= setup} /^(p?poll\(\[\{fd=[0-9]+(<[^>]*>)?, events=POLLIN\}|read\([0-9]+<socket:)/ {if (wrote) n++; wrote = 0} END {print n + 0}' "$scratch/strace.log"
}

# X requests, counted by xtrace, and round trips.
xcount() { # n, label, command...
    local n=$1 label=$2
    shift 2
    local fake=$(( $(head -n 1 "$scratch/display") + 50 ))
    rm -f "$scratch/xtrace.log"
    xtrace -n -D ":$fake" -d "$DISPLAY" -o "$scratch/xtrace.log" -- "$@" >/dev/null 2>&1 || true
    local requests
    requests=$(grep -cE '^[0-9]+:<:[0-9a-f]+:' "$scratch/xtrace.log" || true)
    printf '%6s  %-10s %9s %11s\n' "$n" "$label" "$requests" "$(roundtrips 1 "$@")" >>"$scratch/requests"
}

# The quit run, which closes what it times: each timed run gets N windows of its own (one client
# whose windows close one by one on request, --on-quit close). appquit doc Q 0 asks them all and
# returns; the floor lists them, sends the N closes as one batch and confirms them with one round
# trip; appquit doc Q 10 also waits until all are gone. Each round takes them in an order of its own;
# x_floor is the median of the per-round ratios to the floor. Then the blocking round trips of one
# quit run at each N: a pass costs as many at 300 windows as at 10. 21 rounds: a compositor's
# closes take from one to two times their least from run to run (sway re-tiles and draws while
# it answers), and the median of 7 ratios then lands anywhere from 0.75 to 1.35 x.
quit_rounds=${BENCH_QUIT_ROUNDS:-21}

# The CPU time, in clock ticks, that the processes given have used so far, into $ticks (those gone
# count 0). Read with the shell's own read: the tracked processes are hundreds by the end.
cpu_ticks() { # pid...
    local pid stat fields
    ticks=0
    for pid; do
        [ -e "/proc/$pid/stat" ] && read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
        read -ra fields <<<"${stat##*) }" # utime and stime are fields 14 and 15 of the line
        ticks=$((ticks + fields[11] + fields[12]))
    done
}

# Waits, at most 20 s, until the desktop and the client have used no CPU for a tenth of a second:
# a shell still mapping 300 new windows would otherwise do that work inside the timed run. A
# compositor that keeps drawing (sway at a few per cent) is given the bound.
settle() { # client pid
    local before
    cpu_ticks "${pids[@]}" "$1"
    before=$ticks
    for _ in $(seq 200); do
        sleep 0.1
        cpu_ticks "${pids[@]}" "$1"
        [ "$ticks" = "$before" ] && return
        before=$ticks
    done
}
# The peers' close and wait, as their users script it: close every match, then poll the list every
# 0.1 s until none is left. close_peers holds label and shell command pairs, "$1" the title.
find_peers=() close_peers=()
wants() { [[ " ${BENCH_DESKTOPS:-x11 sway kwin gnome} " == *" $1 "* ]]; }
quit_table() { # desktop name, floor, client (sample_window or sample_wayland), client flags...
    local name=$1 qfloor=$2 client=$3 n r k which t commands
    shift 3
    commands=$((4 + ${#close_peers[@]} / 2))
    echo
    echo "$name: one quit run over N windows that close on request, $quit_rounds rounds, each on windows of its own"
    printf '%6s  %-18s %9s %9s %9s %9s %9s\n' N command median_ms min_ms max_ms x_floor x_appquit
    : >"$scratch/quit-requests"
    for n in ${BENCH_QUIT_SIZES:-10 100 300}; do
        : >"$scratch/quit-times"
        for r in $(seq "$quit_rounds"); do
            # An order of its own each round, the same from run to run: what ran just before a
            # command changes how sway 1.12 takes its closes (0.15 s or 10 s for 300 windows).
            mapfile -t order < <(awk -v n="$commands" -v seed="$r" 'BEGIN {
                srand(seed); for (i = 0; i < n; i++) a[i] = i
                for (i = n - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = a[i]; a[i] = a[j]; a[j] = t }
                for (i = 0; i < n; i++) print a[i] }')
            for k in $(seq 0 $((commands - 1))); do
                which=${order[k]}
                "$client" --count "$n" --title "Bench doc" --on-quit close "$@" &
                windows=$!
                track "$windows"
                for _ in $(seq 1200); do "$qfloor" "Bench doc $n" && break; sleep 0.05; done
                settle "$windows"
                case $which in
                0) t=$("$timeit" 1 0 f="$qfloor" --quit "Bench doc" | cut -f2) ;;
                1) t=$("$timeit" 1 0 a="$appquit" "bench doc" Q 0 | cut -f2) ;;
                2) t=$("$timeit" 1 0 w="$appquit" "bench doc" Q 10 | cut -f2) ;;
                3) t=$(roundtrips "${quit_setup:-0}" "$appquit" "bench doc" Q 0) ;;
                *) t=$("$timeit" 1 0 p=bash -c "${close_peers[2 * which - 7]}" - "Bench doc" | cut -f2) ;;
                esac
                echo "$r $which $t" >>"$scratch/quit-times"
                for _ in $(seq 600); do kill -0 "$windows" 2>/dev/null || break; sleep 0.05; done
                kill "$windows" 2>/dev/null || true
                wait "$windows" 2>/dev/null || true
            done
        done
        local peers="" i
        for ((i = 0; i < ${#close_peers[@]}; i += 2)); do peers+="|${close_peers[i]}"; done
        # x_appquit: appquit doc Q 10 over the command, the median of the per-round ratios.
        awk -v n="$n" -v panel="$scratch/plot-$panel" -v peers="$peers" -v commands="$commands" '
            function median(a, k,   i, j, x) { for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x } return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
            { t[$1, $2] = $3; rounds[$1] = 1 }
            END {
                split("floor --quit|appquit doc Q 0|appquit doc Q 10||" substr(peers, 2), label, "|")
                split("quit:floor|quit:appquit|quit:appquit-wait||" substr(peers, 2), plot, "|")
                for (w = 0; w < commands; w++) {
                    if (w == 3) continue
                    k = 0; lo = 1e9; hi = 0
                    for (r in rounds) { v[++k] = t[r, w]; q[k] = t[r, w] / t[r, 0]; p[k] = t[r, 2] / t[r, w]; if (t[r, w] < lo) lo = t[r, w]; if (t[r, w] > hi) hi = t[r, w] }
                    m = median(v, k)
                    printf "%6s  %-18s %9.2f %9.2f %9.2f %9.2f %9s\n", n, label[w + 1], m, lo, hi, median(q, k), (w >= 4 ? sprintf("%.2f", median(p, k)) : "")
                    printf "%s\t%s\t%s\n", (w >= 4 ? "close:" plot[w + 1] : plot[w + 1]), n, m >>panel
                }
                k = 0
                for (r in rounds) v[++k] = t[r, 3]
                printf "%6s  %-12s %11s\n", n, "appquit doc Q 0", median(v, k) >>"'"$scratch/quit-requests"'"
            }' "$scratch/quit-times"
    done
    echo
    echo "Blocking round trips (strace) of one quit run, median of the rounds:"
    printf '%6s  %-12s %11s\n' N command round_trips
    cat "$scratch/quit-requests"
}

# Runs timeit on the commands and prints its table rows for n windows.
time_commands() { # n, then timeit's LABEL=command arguments
    local n=$1
    shift
    "$timeit" "$rounds" "$warmup" "$@" | while IFS=$'\t' read -r label med lo hi ratio rss _; do
        printf '%6s  %-18s %9s %9s %9s %9s %9s\n' "$n" "$label" "$med" "$lo" "$hi" "$ratio" "$rss"
        printf '%s\t%s\t%s\n' "$label" "$n" "$med" >>"$scratch/plot-$panel"
    done
}

echo "appquit bench: $(nproc --all) cores, the bench on $(nproc) of them ($cpus), $rounds rounds after $warmup warm-up rounds"
echo "each round runs every command once, in rotating order; ratio = median of per-round ratios to the floor"
echo
printf '%6s  %-18s %9s %9s %9s %9s %9s\n' N command median_ms min_ms max_ms x_floor maxrss_kb
# A Debian package's version without its epoch and revision, for the picture's titles.
version_of() { dpkg-query -W -f='${Version}' "$1" | sed 's/^[0-9]*://; s/[-+~].*//'; }
panel=0
if wants x11; then
panel=1
echo "X11: Xvfb $(version_of xvfb), openbox $(version_of openbox)" >"$scratch/panel-1"
for n in ${BENCH_SIZES:-10 100 300 1000}; do
    open_windows "$n" "Bench window"
    cmds=(floor="$floor" nomatchxyz -- appquit="$appquit" nomatchxyz -- wmctrl=wmctrl -l)
    [ "$n" -le 300 ] && cmds+=(-- xdotool=xdotool search --name nomatchxyz)
    time_commands "$n" "${cmds[@]}"
    xcount "$n" appquit "$appquit" nomatchxyz
    xcount "$n" floor "$floor" nomatchxyz
    close_windows
done
echo
echo "X requests (xtrace) and blocking round trips after the connection setup (strace), of one run:"
printf '%6s  %-10s %9s %11s\n' N command requests round_trips
cat "$scratch/requests"
# xdotool's windowclose destroys the window instead of asking it, so wmctrl is the peer that closes.
close_peers=("wmctrl-c" "for id in \$(wmctrl -l | awk -v t=\"\$1\" 'index(\$0, t) {print \$1}'); do wmctrl -i -c \$id; done; while wmctrl -l | grep -qF \"\$1\"; do sleep 0.1; done")
quit_setup=1 quit_table "X11 (openbox)" "$floor" "$sample" --delete
find_peers=() close_peers=()

# A poll's cost: 300 matching windows that take the quit request and ignore it. The runs with
# 5 s and 1 s budgets differ by 8 passes, so their CPU difference is the cost of 8 passes.
open_windows 300 "Stubborn" --delete --on-quit ignore
# Seven runs of each, alternating; medians (with three, the difference of two medians was now
# and then below zero on a busy machine).
"$timeit" 7 0 q5="$appquit" stubborn Q 5 -- q1="$appquit" stubborn Q 1 >"$scratch/wait"
read -r cpu5 wall5 < <(awk -F'\t' '$1 == "q5" {print $7, $2}' "$scratch/wait")
read -r cpu1 wall1 < <(awk -F'\t' '$1 == "q1" {print $7, $2}' "$scratch/wait")
echo
echo "A wait with 300 matching windows that never go (appquit stubborn Q 5, ten passes; medians of 7 runs):"
awk -v c="$cpu5" -v w="$wall5" -v c1="$cpu1" 'BEGIN {
    printf "  CPU %.1f ms in %.0f ms wall: %.2f %% of the wall time (first pass and its 300 quit requests included)\n", c, w, 100 * c / w
    printf "  per further pass: %.2f ms CPU (the Q 5 run minus the Q 1 run, over 8 passes)\n", (c - c1) / 8
}'
fi

# Wayland: the same search on headless sway and on headless KWin, appquit against each one's
# floor, which lists windows the same way and nothing more.
wayland_table() { # compositor name, floor, version
    local name=$1 floor=$2 label
    label=$(basename "$floor")
    panel=$((panel + 1))
    echo "$name $3" >"$scratch/panel-$panel"
    echo
    echo "Wayland, headless $name: the same search, $rounds rounds after $warmup warm-up rounds"
    printf '%6s  %-18s %9s %9s %9s %9s %9s\n' N command median_ms min_ms max_ms x_floor maxrss_kb
    : >"$scratch/wl_requests"
    for n in ${BENCH_WAYLAND_SIZES:-10 100 300}; do
        "$sample_wayland" --count "$n" --title "Bench window" &
        windows=$!
        track "$windows"
        for _ in $(seq 600); do "$floor" "Bench window $n" && break; sleep 0.1; done
        time_commands "$n" "$label=$floor" nomatchxyz -- appquit="$appquit" nomatchxyz "${find_peers[@]}"
        printf '%6s  %-12s %11s\n' "$n" appquit "$(roundtrips 0 "$appquit" nomatchxyz)" >>"$scratch/wl_requests"
        printf '%6s  %-12s %11s\n' "$n" "$label" "$(roundtrips 0 "$floor" nomatchxyz)" >>"$scratch/wl_requests"
        kill "$windows"
        wait "$windows" 2>/dev/null || true
        for _ in $(seq 200); do "$floor" "Bench window" || break; sleep 0.05; done
    done
    echo
    echo "Blocking round trips (strace), of one run:"
    printf '%6s  %-12s %11s\n' N command round_trips
    cat "$scratch/wl_requests"
}
# Sessions without X programs, as these compositors start no Xwayland: no X display to read, and
# none beside them (appquit asks who listens on an X display that has clients).
stop_x_server
if wants sway; then
start_wayland_desktop bench
# sway's peers: swaymsg as its users script it, and wlrctl where it is packaged (Debian 13 on).
sway_socket=$(find "$scratch/sway" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n 1)
# A find with swaymsg is its tree and a filter, the cheapest being grep; the tree alone is timed too.
find_peers=(-- swaymsg-grep=sh -c "swaymsg -s '$sway_socket' -t get_tree | grep -qF \"\$1\"" - nomatchxyz
    -- swaymsg-tree=swaymsg -s "$sway_socket" -t get_tree)
# Its poll asks again where swaymsg could not read the tree ("Unable to receive IPC response",
# seen on sway 1.12 while 300 windows close), which is no "gone".
close_peers=("swaymsg-kill" "swaymsg -s '$sway_socket' \"[title=\\\"\$1\\\"] kill\" >/dev/null; while ! tree=\$(swaymsg -s '$sway_socket' -t get_tree) || grep -qF \"\$1\" <<<\"\$tree\"; do sleep 0.1; done")
# wlrctl has no close; its wait ends as the matching toplevels close, after swaymsg's kill.
if command -v wlrctl >/dev/null; then
    find_peers+=(-- wlrctl=wlrctl toplevel find title:nomatchxyz)
    close_peers+=("swaymsg-kill-wlrctl-wait" "swaymsg -s '$sway_socket' \"[title=\\\"\$1\\\"] kill\" >/dev/null; wlrctl toplevel wait \"title:\$1\"")
fi
wayland_table sway "$sway_floor" "$(version_of sway)"
quit_table sway "$sway_floor" "$sample_wayland"
stop_compositor
fi
if wants kwin; then
# KWin grants its list to both programs; strace runs them as they are, so the grant holds. Its
# peer is kdotool's way, a script loaded over D-Bus (bench/kwin_script.cpp): KWin gets a private
# session bus for its scripting.
dbus-daemon --session --nofork --address="unix:path=$scratch/kwin-bus" >>"$scratch/dbus.log" 2>&1 &
track $!
for _ in $(seq 200); do [ -S "$scratch/kwin-bus" ] && break; sleep 0.05; done
kwin_bus="unix:path=$scratch/kwin-bus"
export DBUS_SESSION_BUS_ADDRESS=$kwin_bus
start_kwin_desktop bench "$appquit" "$plasma_floor"
find_peers=(-- kdotool-way="$kwin_script" nomatchxyz)
close_peers=("kdotool-way-close" "'$kwin_script' --close \"\$1\"; while '$kwin_script' \"\$1\"; do sleep 0.1; done")
wayland_table KWin "$plasma_floor" "$(version_of kwin-wayland)"
quit_table KWin "$plasma_floor" "$sample_wayland"
stop_compositor
find_peers=() close_peers=()
unset DBUS_SESSION_BUS_ADDRESS
fi
if wants gnome; then
# GNOME Shell lists windows through appquit's extension: the floor makes its one call, where
# appquit first finds that the compositor offers no window list.
start_gnome_desktop bench "$build/gnome-shell/extensions"
wayland_table "GNOME Shell" "$gnome_floor" "$(version_of gnome-shell)"
quit_table "GNOME Shell" "$gnome_floor" "$sample_wayland"
fi

# The picture of it all: milliseconds against N, one panel a desktop, for the front page.
picture="$(cd "$(dirname "$0")/.." && pwd)/docs/speed.svg"
{
    echo "set terminal svg size 900,640 dynamic font 'sans,11' background '#ffffff'"
    echo "set output '$picture'"
    echo "set multiplot layout 2,2 title 'One non-matching run and one quit run, median ms (log) against N windows (log), $(nproc) of $(nproc --all) cores'"
    echo "set logscale xy; set grid; set key top left; set xrange [8:1250]; set xlabel 'N windows'; set ylabel 'ms'"
    for p in $(seq "$panel"); do
        echo "set title '$(cat "$scratch/panel-$p")'"
        plots=""
        for label in $(cut -f1 "$scratch/plot-$p" | awk '!seen[$0]++'); do
            awk -F'\t' -v l="$label" '$1 == l {print $2, $3}' "$scratch/plot-$p" >"$scratch/plot-$p-$label"
            case $label in
            appquit) style="lw 3 lc '#1a5fb4' pt 7" name=appquit ;;
            quit:appquit) style="lw 3 lc '#c01c28' pt 5" name="appquit doc Q 0" ;;
            quit:appquit-wait) style="lw 2 lc '#e66100' pt 9" name="appquit doc Q 10 (to the end)" ;;
            quit:floor) style="lw 2 lc 'gray30' dt 3 pt 4" name="floor --quit" ;;
            *floor) style="lw 2 lc 'gray50' dt 2 pt 6" name=floor ;;
            close:*) style="lw 2 dt 4 pt 3" name="${label#close:}, then a 0.1 s poll" ;;
            *) style="lw 2 pt 4" name=$label ;;
            esac
            plots+="${plots:+, }'$scratch/plot-$p-$label' using 1:2 with linespoints $style title '$name'"
        done
        echo "plot $plots"
    done
    echo "unset multiplot"
} >"$scratch/picture.gp"
gnuplot "$scratch/picture.gp"
echo
echo "The picture: $picture"
