#!/bin/sh
# The main job, end to end: index the sample song directory with KZR_IDX,
# then show one song with PERUSA.
#
# Works in a fresh scratch copy of examples/songs, so the repository stays
# clean, and removes the copy when it ends, also on Ctrl-C; with --keep it
# stays and its place is printed. At a terminal you press the keys the tools
# ask for; with standard input from a pipe or /dev/null (CI) the keys are
# fed in, so the run never waits.
#
#   sh examples/demo.sh [--keep]
set -eu

keep=0
case "${1-}" in
    '') ;;
    --keep) keep=1 ;;
    *) echo "usage: sh examples/demo.sh [--keep]" >&2; exit 2 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)

# Build only what is missing; the tests are not needed for the demo. The
# configure step is quick when nothing changed, and it keeps an older build
# directory in step with the sources. A build directory made with another
# generator (the presets once used Makefiles) cannot be reused as it stands.
fresh=
cache="$repo/build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
    fresh=--fresh
fi
(cd "$repo" && cmake --preset dev $fresh >/dev/null)
(cd "$repo" && cmake --build --preset dev --target KZR_IDX PERUSA)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kazura-demo.XXXXXX")
finish() {
    if [ "$keep" -eq 0 ]; then
        rm -rf "$scratch"
    fi
}
trap finish EXIT
# The shell's usual status for each signal; the EXIT trap then clears up.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cp "$repo"/examples/songs/* "$scratch"/
# git keeps no modification times; the dates in the index come from these.
while read -r stamp name; do
    touch -t "$stamp" "$scratch/$name"
done <"$repo/examples/song_times.txt"
cd "$scratch"

if [ -t 0 ]; then
    interactive=1
else
    interactive=0
fi

# No index yet: KZR_IDX says so, waits for one key and creates it. /L takes
# the LZH archive in as well.
if [ "$interactive" -eq 1 ]; then
    "$repo/build/KZR_IDX" /L
    printf '\nKZR_INDX.IDX is written. Press Enter to view SAKURA.RCP with PERUSA. '
    read -r answer
else
    printf 'y' | "$repo/build/KZR_IDX" /L
fi

# A Recomposer song with a memo and a SAKURA.DOC beside it, whose title
# line the viewer prefers to the title inside the song.
if [ "$interactive" -eq 1 ]; then
    "$repo/build/PERUSA" SAKURA.RCP
else
    printf ' ' | "$repo/build/PERUSA" SAKURA.RCP
fi

if [ "$keep" -eq 1 ]; then
    printf '\nThe songs and their index KZR_INDX.IDX are in %s\n' "$scratch"
    printf 'The texts are Shift-JIS: iconv -f CP932 -t UTF-8 %s/KZR_INDX.IDX\n' "$scratch"
else
    printf '\nThe scratch copy is removed; sh examples/demo.sh --keep keeps it.\n'
fi
