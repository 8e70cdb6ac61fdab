#!/bin/bash
# Runs every desktop suite of a built tree ROUNDS times in turn while two busy loops load both
# cores: the suites must pass every time, also on a busy machine. Prints one line a suite run.
# usage: scripts/loaded-runs.sh [BUILD] [ROUNDS]   (as root, like make test)
set -u
build=${1:-build}
rounds=${2:-30}
loops=()
for _ in 1 2; do
    (while :; do :; done) &
    loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
failed=0
for round in $(seq "$rounds"); do
    for desktop in x11-openbox x11-twm x11-mwm x11-none sway kwin gnome; do
        start=$SECONDS
        log="$build/loaded-$round-$desktop.log"
        timeout 1200 "$build/tests/desktop_tests" --desktop="$desktop" >"$log" 2>&1
        status=$?
        [ "$status" -eq 0 ] && rm -f "$log" || failed=$((failed + 1))
        echo "round $round $desktop: status $status in $((SECONDS - start)) s"
    done
done
echo "$failed failed"
[ "$failed" -eq 0 ]
