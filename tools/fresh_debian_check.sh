#!/usr/bin/env bash
# Tries the README's Quick start as a newcomer on a fresh Debian machine
# would: makes a clean Debian chroot with debootstrap (from this machine's
# mirror, in /etc/apt/sources.list or else /etc/apt/sources.list.d), puts
# this checkout's committed sources in it, runs the README's install line
# and then its two commands there, and reports what failed. It is slow (a
# download of a few hundred MB), so it is run by hand, as root:
#
#   bash tools/fresh_debian_check.sh [--keep] [SUITE]
#
# SUITE is this machine's Debian release unless given. /proc, /dev/pts and
# /dev/shm are mounted in the chroot for the terminal and browser tests, and
# unmounted at the end; with --keep the chroot stays (its place is printed), else it is
# removed. The status is the number of steps that failed.
set -euo pipefail

keep=0
if [ "${1-}" = "--keep" ]; then
    keep=1
    shift
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-$(. /etc/os-release && echo "$VERSION_CODENAME")}

[ "$(id -u)" -eq 0 ] || { echo "run it as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

# The first Debian mirror this machine uses, one-line or deb822 form.
mirror=
if [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' \
        /etc/apt/sources.list)
fi
if [ -z "$mirror" ]; then
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        mirror=$(awk 'tolower($1) == "uris:" && $2 ~ /\/debian\/?$/ { print $2; exit }' "$sources")
        [ -n "$mirror" ] && break
    done
fi
[ -n "$mirror" ] || { echo "no Debian mirror in /etc/apt/sources.list or sources.list.d" >&2; exit 2; }

# The Quick start's first code line with apt-get is the install line; the
# lines of the next code block are the two commands.
quick_start=$(awk '/^## /{ on = ($0 == "## Quick start") } on' "$repo/README.md")
install_line=$(grep -m 1 -E '^    .*apt-get install' <<<"$quick_start" | sed 's/^    //')
commands=$(awk '/^    .*apt-get install/ { seen = 1; next }
               seen && /^    / { print substr($0, 5); found = 1; next }
               found { exit }' <<<"$quick_start")
[ -n "$install_line" ] && [ -n "$commands" ] || { echo "no Quick start in the README" >&2; exit 2; }

root=$(mktemp -d /var/tmp/kazura-debian.XXXXXX)
# The chroot's / as a system's: open to the users the tests drop root for.
chmod 0755 "$root"
mounted=()
finish() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    if [ "$keep" -eq 1 ]; then
        echo "the chroot stays in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap finish EXIT

log=$root.log
echo "debootstrap $suite from $mirror into $root (log: $log)"
# The downloaded packages are kept for the next run.
cache=/var/tmp/kazura-debootstrap-cache
mkdir -p "$cache"
debootstrap --variant=minbase --cache-dir="$cache" "$suite" "$root" "$mirror" >"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; echo "debootstrap failed" >&2; exit 2; }
mount -t proc proc "$root/proc"
mounted+=("$root/proc")
mkdir -p "$root/dev/pts"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mounted+=("$root/dev/pts")
ln -sf pts/ptmx "$root/dev/ptmx"
# What every installed system has and debootstrap leaves out: the name
# localhost (where the browser tests reach Chromium's driver), shared memory
# and the resolver.
mkdir -p "$root/dev/shm"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mounted+=("$root/dev/shm")
[ -f "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The sources as a clone of the repository holds them.
mkdir -p "$root/root/kazura"
git -C "$repo" archive HEAD | tar -x -C "$root/root/kazura"

# Each step in the chroot as a login as root would run it, with a clean
# environment and its output in the log.
failed=0
step() {
    local line=$1 status=0
    echo "== $line" | tee -a "$log"
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        TERM=xterm sh -c "cd /root/kazura && $line" </dev/null >>"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "   passed"
    else
        failed=$((failed + 1))
        echo "   FAILED with status $status; the end of its output:"
        tail -n 25 "$log" | sed 's/^/   | /'
    fi
}
step "$install_line"
while IFS= read -r line; do
    step "$line"
done <<<"$commands"

# Tests that ctest skipped count too: on a machine set up as the README
# says, none may be.
if grep -qE '\*\*\*(Not Run|Skipped)' "$log"; then
    echo "skipped tests:"
    grep -E '\*\*\*(Not Run|Skipped)' "$log" | sed 's/^/   /'
    failed=$((failed + 1))
fi
echo "$failed step(s) failed; the whole log is $log"
exit "$failed"
