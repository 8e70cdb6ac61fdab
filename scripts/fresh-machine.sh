#!/bin/bash
# make test-fresh: the README's build from source (its apt-get line, then make, make install and
# make uninstall) in a fresh Debian root of each release named; the README's two commands,
# `make demo` then `make test`, `make test-windows` and `make deb`, in another; then the package,
# installed, checked and removed in a third (scripts/check-deb.sh). A minimal
# root (mmdebstrap minbase plus make, from this machine's apt sources with its release's name put
# in) is made once per release and kept as a tarball; each run unpacks it into a scratch folder,
# clones HEAD into it and runs the commands there as root, in a chroot with its own mount and
# process namespaces. Everything is removed on every path; the log is kept.
# usage: DEBIAN="bookworm trixie" scripts/fresh-machine.sh [BUILD_DIR [TARGET...]]
#   targets: source demo test test-windows deb; test-windows runs in the first release only, as the
#   Windows build does not depend on the release. DEBIAN defaults to this machine's release.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-$top/build}/fresh"
keep=$(cd "${1:-$top/build}/fresh" && pwd)
log="$keep/fresh-machine.log"
shift || true
targets=${*:-source demo test test-windows deb}
# Bounds, so that a stalled download or a hung step fails the run with its log instead of
# holding it: seconds for one try at the root, and for the targets together.
root_limit=${FRESH_ROOT_SECONDS:-600}
run_limit=${FRESH_RUN_SECONDS:-2700}

if [ "$(id -u)" -ne 0 ]; then
    echo "test-fresh: needs root (chroot and mounts); run it as root" >&2
    exit 1
fi
"$top/scripts/install-deps.sh" fresh

. /etc/os-release
own=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
suites=${DEBIAN:-$own}

scratch=""
cleanup() {
    [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The stage lines of the log (mmdebstrap's, and each target's start) are shown as well, so that
# a slow stage shows where it is.
stages() {
    local line
    while IFS= read -r line; do
        case $line in "I: running"* | "I: downloading"* | "I: installing"* | "I: creating"* | E:* | "== make "* | check-deb:* | check-installed:*)
            echo "test-fresh:   ${line:0:160}" ;;
        esac
    done
}

fail() { # step
    echo "test-fresh: $1 failed; the whole log is $log" >&2
    grep -A6 -E ': Failure$' "$log" | head -n 40 >&2 || true
    tail -n 12 "$log" >&2
    exit 1
}

# This machine's Debian sources with another release's name put in: the same mirrors, never one
# named here. A release without updates or security suites (unstable) keeps the main one only.
sources_for() { # release, file to write
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -qE "^[[:space:]]*(deb|Suites:).*[[:space:]]$own([[:space:]]|-|$)" "$f" || continue
        case $f in
        *.sources)
            awk -v own="$own" -v to="$1" '
                /^Suites:/ {
                    line = "Suites:"
                    for (i = 2; i <= NF; i++) {
                        if ($i == own) line = line " " to
                        else if (index($i, own "-") == 1 && to != "unstable" && to != "sid")
                            line = line " " to substr($i, length(own) + 1)
                    }
                    if (line == "Suites:") { skip = 1; next }
                    $0 = line
                }
                /^$/ { if (!skip) print; skip = 0; next }
                { if (!skip) print }
                END { print "" }' "$f" | awk 'BEGIN { RS = ""; ORS = "\n\n" } /Suites:/' ;;
        *)
            grep -E "^[[:space:]]*deb" "$f" | awk -v own="$own" -v to="$1" '{
                for (i = 1; i <= NF; i++) if ($i == own || index($i, own "-") == 1) break
                if (i > NF) next
                if ($i != own && (to == "unstable" || to == "sid")) next
                sub("^" own, to, $i); print }' ;;
        esac
    done >"$2"
    [ -s "$2" ] || { echo "test-fresh: this machine has no Debian apt sources for $1" >&2; exit 1; }
}

make_root_tarball() { # release, tarball
    local suite=$1 tarball=$2 sources=() aptopts=() made="" status line f
    if [ "$suite" = "$own" ]; then
        # The package sources and the Acquire settings are this machine's own, so that the root
        # is made from wherever this machine gets its packages; no mirror is named here.
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] && grep -qE '^[[:space:]]*(deb|Types:)' "$f" && sources+=("$f")
        done
    else
        case $(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1) in
        "") sources_for "$suite" "$scratch/$suite.list" && sources=("$scratch/$suite.list") ;;
        *) sources_for "$suite" "$scratch/$suite.sources" && sources=("$scratch/$suite.sources") ;;
        esac
    fi
    [ ${#sources[@]} -gt 0 ] || { echo "test-fresh: this machine has no apt sources" >&2; exit 1; }
    while IFS= read -r line; do aptopts+=(--aptopt="$line"); done < <(apt-config dump | grep '^Acquire::' || true)
    # A download that stalls fails within a bound instead of holding the run. A moving release's
    # Release file may be older than the Valid-Until that apt checks by this machine's clock.
    aptopts+=(--aptopt='Acquire::Retries "3"' --aptopt='Acquire::http::Timeout "30"'
        --aptopt='Acquire::https::Timeout "30"' --aptopt='Acquire::Check-Valid-Until "false"')
    echo "test-fresh: making a minimal $suite root (kept as $tarball)"
    for try in 1 2; do
        # In namespaces of its own, so that a try cut short takes its processes and its mounts
        # with it (unshare ignores TERM, hence KILL); --foreground keeps Ctrl-C reaching them.
        if TMPDIR="$scratch" timeout --foreground --signal=KILL "$root_limit" \
            unshare --mount --propagation private --pid --fork --kill-child \
            mmdebstrap --variant=minbase --format=tar --include=make "${aptopts[@]}" \
            "$suite" "$tarball.part" "${sources[@]}" 2>&1 | tee -a "$log" | stages; then
            made=yes
            break
        else
            status=$?
        fi
        rm -f "$tarball.part"
        # Only a try that ran out of time is tried again; a refusal (or Ctrl-C) is final.
        [ "$status" -eq 137 ] || break
        echo "test-fresh: try $try at making the root stopped after $root_limit s" | tee -a "$log"
    done
    [ -n "$made" ] || fail "making the $suite root"
    mv "$tarball.part" "$tarball"
}

# The root trusts what this machine trusts, as it takes its apt sources: a network that inspects
# TLS signs with a certificate of its own, and the tests fetch from npm's registry over https.
extra_ca=""
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || extra_ca=NODE_EXTRA_CA_CERTS=/etc/fresh-machine-ca.crt
new_root() { # folder, tarball: a fresh root unpacked there
    mkdir "$1"
    tar -xf "$2" -C "$1" || fail "unpacking the root"
    cp -L /etc/resolv.conf "$1/etc/resolv.conf"
    [ -z "$extra_ca" ] || cp -L /etc/ssl/certs/ca-certificates.crt "$1/etc/fresh-machine-ca.crt"
}

# The namespaces end every process started inside when the run ends, and take the mounts along.
# /tmp starts as a booted machine's does: empty, with the X11 socket folder open to all.
inside='
set -e
mount -t proc proc "$0/proc"
mount --rbind /dev "$0/dev"
mount --rbind /sys "$0/sys"
mount -t tmpfs -o mode=1777 tmpfs "$0/tmp"
mkdir -m 1777 "$0/tmp/.X11-unix"
exec chroot "$0" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 $2 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/sh -c "$1"
'
run_in() { # root, shell command, what it does (for the failure line)
    timeout --foreground --signal=KILL "$run_limit" unshare --mount --propagation private --pid \
        --fork --kill-child /bin/sh -c "$inside" "$1" "$2" "$extra_ca" </dev/null 2>&1 |
        tee -a "$log" | stages || {
        [ "${PIPESTATUS[0]}" -ne 137 ] || echo "test-fresh: stopped after $run_limit s" | tee -a "$log"
        fail "$3"
    }
}

: >"$log"
scratch=$(mktemp -d /tmp/appquit-fresh-XXXXXX)
chmod 755 "$scratch" # apt downloads as _apt into the root made here
first=yes
head=$(git -C "$top" rev-parse HEAD) # the same commit in every release
for suite in $suites; do
    tarball="$keep/$suite-minbase.tar"
    [ -s "$tarball" ] || make_root_tarball "$suite" "$tarball"
    these=$targets
    [ -n "$first" ] || these=$(echo " $targets " | sed 's/ test-windows / /; s/^ *//; s/ *$//')
    first=""
    # From source, with only the packages that the README's one apt-get line names.
    if [[ " $these " == *" source "* ]]; then
        these=$(echo " $these " | sed 's/ source / /; s/^ *//; s/ *$//')
        bare="$scratch/$suite-source"
        new_root "$bare" "$tarball"
        { git clone --quiet "$top" "$bare/src" && git -C "$bare/src" checkout --quiet "$head"; } >>"$log" 2>&1 ||
            fail "cloning HEAD"
        line=$(grep -m 1 '^sudo apt-get install cmake ' "$top/README.md" | sed 's/^sudo //')
        [ -n "$line" ] || fail "finding the README's apt-get line"
        echo "test-fresh: the README's build from source in a fresh $suite root: $line"
        run_in "$bare" "export DEBIAN_FRONTEND=noninteractive && apt-get update -qq &&
            ${line/apt-get install/apt-get install -y -qq --no-install-recommends} >/dev/null &&
            cd /src && make && make install && { /usr/local/bin/appquit nomatch; [ \$? -eq 2 ]; } &&
            make uninstall && [ ! -e /usr/local/bin/appquit ]" "the build from source on $suite"
        echo "test-fresh: the build from source passed in a fresh $suite root"
        rm -rf --one-file-system "$bare"
    fi
    [ -n "$these" ] || continue
    root="$scratch/$suite"
    new_root "$root" "$tarball"
    { git clone --quiet "$top" "$root/src" && git -C "$root/src" checkout --quiet "$head"; } >>"$log" 2>&1 ||
        fail "cloning HEAD"
    echo "test-fresh: make ${these// /, then make } in a fresh $suite root (clone of ${head:0:7})"
    # With the package built, it is installed there too, where the desktops are.
    installed=""
    [[ " $these " != *" deb "* ]] || installed="&& scripts/check-installed.sh build build/deb/appquit_*.deb"
    run_in "$root" "cd /src && for t in $these; do echo \"== make \$t\" && make \$t || exit 1; done $installed" \
        "make ${these// /, make } on $suite"
    echo "test-fresh: make ${these// /, make } passed in a fresh $suite root"

    # The package, in a second fresh root that has none of the build dependencies.
    if [[ " $these " == *" deb "* ]]; then
        plain="$scratch/$suite-plain"
        new_root "$plain" "$tarball"
        cp "$root"/src/build/deb/appquit_*.deb "$root/src/scripts/check-deb.sh" "$plain/root/"
        echo "test-fresh: the package, installed and removed in a second fresh $suite root"
        run_in "$plain" "cd /root && sh check-deb.sh ./appquit_*.deb" "the package's check on $suite"
    fi
    # Each root is a few gigabytes once the desktops are in: it goes once its release is done.
    rm -rf --one-file-system "$root" "$scratch/$suite-plain"
done
