#!/bin/sh
# fresh-debian.sh [--keep] [WORK]: both of the README's commands, `./run demo`
# then `./run test`, in a clean clone of this repository's HEAD inside a
# minimal Debian 12 made for the purpose (debootstrap's minbase variant: no
# compiler, no python3, no git, no locale). It shows what our own machines,
# which have all of that, cannot: a package that tools/setup.sh forgets, or a
# test that leans on something a new machine does not have.
#
# As root. The chroot lives in WORK (default /var/tmp/glyphane-fresh.PID) and
# is deleted at the end unless --keep; only what is committed is cloned. The
# mirror and the apt settings are this machine's own, so the run reaches the
# packages the same way this machine does. Timings and logs go to WORK/log/.
set -eu

keep=
while [ $# -gt 0 ]; do
    case $1 in
    --keep) keep=1 ;;
    -*) echo "fresh-debian: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
work=${1:-/var/tmp/glyphane-fresh.$$}
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" != 0 ]; then
    echo "fresh-debian: needs root (debootstrap, chroot, mounts)" >&2
    exit 2
fi
if [ -e "$work" ]; then
    echo "fresh-debian: $work exists; give a new folder" >&2
    exit 2
fi

# Debian's entries of this machine's apt sources, one "URI SUITE COMPONENTS"
# line each, from both the one-line and the deb822 format.
debian_sources() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
            awk '$1 == "deb" && $3 ~ /^bookworm/ { $1 = ""; sub(/^ /, ""); print }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush() {
                 if (types ~ /(^| )deb( |$)/ && enabled != "no")
                     for (i = 1; i <= ns; i++)
                         if (suite[i] ~ /^bookworm/)
                             for (j = 1; j <= nu; j++) print uri[j], suite[i], comps
                 types = ""; enabled = ""; nu = 0; ns = 0; comps = ""
             }
             /^[[:space:]]*#/ { next }
             /^[[:space:]]*$/ { flush(); next }
             { key = tolower($1); $1 = ""; sub(/^ /, "") }
             key == "types:" { types = $0 }
             key == "enabled:" { enabled = tolower($0) }
             key == "uris:" { nu = split($0, uri, " ") }
             key == "suites:" { ns = split($0, suite, " ") }
             key == "components:" { comps = $0 }
             END { flush() }' "$f"
    done
}
sources=$(debian_sources)
mirror=$(echo "$sources" | awk '$2 == "bookworm" { print $1; exit }')
if [ -z "$mirror" ]; then
    echo "fresh-debian: this machine's apt sources name no Debian bookworm mirror" >&2
    exit 2
fi

if ! command -v debootstrap >/dev/null; then
    echo "fresh-debian: installing debootstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

root=$work/root
log=$work/log
mkdir -p "$log"
# Each step and its time, also kept in the log folder for after the run.
summary=$log/summary
: >"$summary"
note() { echo "fresh-debian: $*" | tee -a "$summary"; }

# Everything mounted under the chroot, deepest first; nothing is deleted
# while any of it is still mounted, so a slip never reaches the host's files.
unmount_all() {
    # What the runs left behind (wineserver, Xvfb) keeps mounts busy: only
    # processes whose root is this chroot are ended.
    for p in /proc/[0-9]*; do
        if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "${p#/proc/}" 2>/dev/null || true
        fi
    done
    sleep 1
    awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts |
        sort -r | while read -r m; do
        umount "$m" || umount -l "$m"
    done
}
cleanup() {
    status=$?
    trap - EXIT INT TERM
    unmount_all
    if awk -v r="$root" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mounts; then
        echo "fresh-debian: something is still mounted under $root; nothing deleted" >&2
        exit 1
    fi
    if [ -n "$keep" ]; then
        echo "fresh-debian: kept $work"
    else
        rm -rf --one-file-system "$root"
        echo "fresh-debian: logs in $log"
    fi
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

seconds() { date +%s; }
timed() {
    what=$1
    shift
    start=$(seconds)
    if "$@" >"$log/$what.log" 2>&1; then
        note "$what: passed in $(($(seconds) - start)) s"
    else
        note "$what: FAILED (exit $?) after $(($(seconds) - start)) s; see $log/$what.log"
        tail -n 40 "$log/$what.log"
        return 1
    fi
}

note "mirror $mirror, chroot $root"
timed debootstrap debootstrap --variant=minbase bookworm "$root" "$mirror"

# A /dev of its own: the host's, bound in, would let the chroot's programs
# (and a test that replaces /dev/null by mistake) change the host's nodes.
mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" \
    "tty c 5 0"; do
    set -- $node
    mknod -m 666 "$root/dev/$1" "$2" "$3" "$4"
done
mkdir -m 755 "$root/dev/pts"
mkdir -m 1777 "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"

# The same packages as this machine sees: its Debian sources and the
# Acquire settings it reaches them with (a proxy, a snapshot's validity).
echo "$sources" | sed 's/^/deb /' >"$root/etc/apt/sources.list"
for f in /etc/apt/apt.conf.d/*; do
    if [ -f "$f" ] && grep -q '^[[:space:]]*Acquire' "$f"; then
        cp "$f" "$root/etc/apt/apt.conf.d/"
    fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

git clone -q --no-hardlinks "$here" "$root/root/glyphane"
note "clone of $(git -C "$here" rev-parse --short HEAD)"

# The environment of a new root login on that machine: no LANG, no DISPLAY.
clean_env="/usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
in_chroot() {
    chroot "$root" $clean_env /bin/sh -c "cd /root/glyphane && $*" </dev/null
}
# The same in a network namespace of its own with only loopback, away from
# the host's abstract sockets (other builds' Xvfb displays on this machine).
in_chroot_offline() {
    unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
        chroot "$root" $clean_env /bin/sh -c "cd /root/glyphane && $*" </dev/null
}
# The demo comes first, as on a new machine: its setup installs everything.
# The tests then need no network, which the namespace also shows.
# Each runs whatever the other gave: one pass shows every failure.
failed=0
timed demo in_chroot ./run demo || failed=1
timed test in_chroot_offline ./run test || failed=1
exit $failed
