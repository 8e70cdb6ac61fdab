#!/bin/bash
# make demo: appquit at work on a private headless desktop (Xvfb and openbox) with a few sample
# windows. Everything it starts is stopped at the end, also on Ctrl-C or a failure.
# usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sample="$build/tests/sample_window"
for binary in "$build/appquit" "$sample"; do
    [ -x "$binary" ] || { echo "demo: $binary is missing; run make first" >&2; exit 1; }
done
export PATH="$build:$PATH"
bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi

. "$(dirname "$0")/desktop.sh"
start_desktop demo "$sample"

open_window() { # title, then sample_window flags
    local title=$1
    shift
    "$sample" --title "$title" --log "$scratch/windows.log" "$@" &
    track $!
    for _ in $(seq 200); do appquit "$title" && return; sleep 0.05; done
    echo "demo: the window '$title' did not appear" >&2
    exit 1
}
open_window "Text Editor - notes.txt" --delete --save --on-quit 300
open_window "Text Editor - todo.txt" --delete --save --on-quit 300
open_window "Calculator" --delete --save
open_window "Stubborn Viewer" --delete --on-quit ignore

meaning=(
    "a window matched (and, after a quit request, every match went in time)"
    "wrong command line"
    "no window matched"
    "matching windows were still there at the timeout"
)
step() { # what it shows, then the arguments
    local what=$1
    shift
    printf '\n%s# %s%s\n$ appquit' "$bold" "$what" "$plain"
    [ $# -eq 0 ] || printf " '%s'" "$@"
    printf '\n'
    local status=0
    appquit "$@" || status=$?
    printf '%s exit status %d: %s\n' '->' "$status" "${meaning[$status]}"
}

echo "A private desktop on $DISPLAY with openbox and four windows:"
xprop -root _NET_CLIENT_LIST | tr ',#' '\n\n' | grep -o '0x[0-9a-f]*' |
    while read -r id; do printf '  %s\n' "$(xprop -id "$id" _NET_WM_NAME | cut -d'"' -f2)"; done

step "Is a calculator running?" calculator
step "Is a spreadsheet running?" spreadsheet
step "Save and close every text editor, waiting up to 10 s" "text editor" SQ 10
echo "What the editors received:"
sed 's/^/  /' "$scratch/windows.log"
step "Close the viewer that refuses, waiting up to 2 s" stubborn Q 2
step "A wrong command line"
echo
echo "Done; the desktop and its windows are gone."
