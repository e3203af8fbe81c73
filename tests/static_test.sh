#!/usr/bin/env bash
# Checks that the release build's statically linked programs need nothing
# of the system they run on: copied into an empty directory and run there
# under chroot (no /usr, no /dev, no locale or time zone files; standard
# input and output from the caller) on the sample songs, they write the
# same index records and the same redirected report as the tested,
# dynamically linked build in an ordinary directory. Needs root, for chroot.
#
#   bash tests/static_test.sh RELEASE_BUILD_DIR TESTED_BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "$1" && pwd)
tested=$(cd "$2" && pwd)
fail() { echo "static test: $*" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kzr-static.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The same files in both directories: the songs and the two programs.
for place in root dynamic; do
    mkdir "$scratch/$place"
    cp "$release/KZR_IDX" "$release/PERUSA" "$repo"/examples/songs/* "$scratch/$place/"
    while read -r stamp name; do
        touch -t "$stamp" "$scratch/$place/$name"
    done <"$repo/examples/song_times.txt"
done
[ -z "$(find "$scratch/root" -mindepth 1 -type d)" ] || fail "the root holds a directory"

# The sample job with the keys fed in: a "y" for the missing index, a blank
# to end the report. Without a controlling terminal, and in one time zone
# that needs no file.
export TZ=UTC0
unset LANG LC_ALL LC_CTYPE
printf 'y' | setsid -w chroot "$scratch/root" /KZR_IDX /L >"$scratch/static.kzr_idx" ||
    fail "KZR_IDX under chroot ended with $?"
printf ' ' | setsid -w chroot "$scratch/root" /PERUSA SAKURA.RCP >"$scratch/static.perusa" ||
    fail "PERUSA under chroot ended with $?"
cd "$scratch/dynamic"
printf 'y' | setsid -w "$tested/KZR_IDX" /L >"$scratch/dynamic.kzr_idx" ||
    fail "the tested KZR_IDX ended with $?"
printf ' ' | setsid -w "$tested/PERUSA" SAKURA.RCP >"$scratch/dynamic.perusa" ||
    fail "the tested PERUSA ended with $?"

# The directory shows as "/" under chroot; everything else is the same.
for output in kzr_idx perusa; do
    sed "s|$scratch/dynamic|/|g" "$scratch/dynamic.$output" >"$scratch/expected.$output"
    cmp "$scratch/expected.$output" "$scratch/static.$output" ||
        fail "the static program's $output differs from the tested build's"
done
# The index's records, after its header of the directory.
records() { sed -n '/^@DATA\r$/,$p' "$1"; }
[ "$(records "$scratch/root/KZR_INDX.IDX")" = "$(records "$scratch/dynamic/KZR_INDX.IDX")" ] ||
    fail "the static program's index records differ from the tested build's"
grep -qa $'^0001:SAKURA  .RCP:' "$scratch/root/KZR_INDX.IDX" || fail "the index lacks the sample songs"

echo "static programs checked under chroot: $(records "$scratch/root/KZR_INDX.IDX" | grep -c '^[0-9]') records"
