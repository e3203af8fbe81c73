#!/usr/bin/env bash
# Checks the release build's packages as a user gets them: a build without
# any of the tests, the Debian package's fields and whole file list, the
# archive's file list, the version both programs print, and both programs
# run from the unpacked package on the sample songs, whose output and index
# must be the bytes the tested build writes there.
#
#   bash tests/package_test.sh RELEASE_BUILD_DIR TESTED_BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "$1" && pwd)
tested=$(cd "$2" && pwd)
fail() { echo "package test: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $release"

# The release build needs a compiler, CMake and Ninja only: no test was
# defined and GoogleTest and Python were never looked for.
[ ! -e "$release/CTestTestfile.cmake" ] || fail "the release build defines tests"
if grep -E '^(GTest_DIR|GTEST_[A-Z_]+|Python3_EXECUTABLE)[:=]' "$release/CMakeCache.txt"; then
    fail "the release build looked for what only the tests need"
fi
if ninja -C "$release" -t targets all | grep -E '_test\b|gtest'; then
    fail "the release build builds tests"
fi

deb="$release/kazura_${version}_amd64.deb"
tgz="$release/kazura-${version}-Linux.tar.gz"
[ -f "$deb" ] || fail "no $deb"
[ -f "$tgz" ] || fail "no $tgz"

fields=$(dpkg-deb -f "$deb" Package Version Architecture)
expected_fields="Package: kazura
Version: $version
Architecture: amd64"
[ "$fields" = "$expected_fields" ] || fail "control fields: $fields"
# The programs are linked statically: the package depends on nothing.
[ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "Depends: $(dpkg-deb -f "$deb" Depends)"

# Every path with its type, mode and owner; sizes and dates change.
listing=$(dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort)
expected_listing=$(sort <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/KZR_IDX
-rwxr-xr-x root/root ./usr/bin/PERUSA
-rwxr-xr-x root/root ./usr/bin/kazura
lrwxrwxrwx root/root ./usr/bin/kzr_idx -> KZR_IDX
lrwxrwxrwx root/root ./usr/bin/perusa -> PERUSA
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/kazura
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/kazura/
-rw-r--r-- root/root ./usr/share/doc/kazura/README.md
-rw-r--r-- root/root ./usr/share/doc/kazura/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kazura/copyright
drwxr-xr-x root/root ./usr/share/fish/
drwxr-xr-x root/root ./usr/share/fish/vendor_completions.d/
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/kazura.fish
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/kazura
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
lrwxrwxrwx root/root ./usr/share/man/man1/KZR_IDX.1.gz -> kzr_idx.1.gz
lrwxrwxrwx root/root ./usr/share/man/man1/PERUSA.1.gz -> perusa.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kazura.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kzr_idx.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/perusa.1.gz
drwxr-xr-x root/root ./usr/share/zsh/
drwxr-xr-x root/root ./usr/share/zsh/vendor-completions/
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_kazura
EOF
)
[ "$listing" = "$expected_listing" ] ||
    fail "the package holds other files:"$'\n'"$(diff <(echo "$expected_listing") <(echo "$listing"))"

# The archive holds the same files under one top directory.
archive_listing=$(tar -tzf "$tgz" | grep -v '/$' | sort)
expected_archive=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' |
    sed "s|^\./usr/|kazura-${version}-Linux/|" | sort)
[ "$archive_listing" = "$expected_archive" ] ||
    fail "the archive holds other files:"$'\n'"$(diff <(echo "$expected_archive") <(echo "$archive_listing"))"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kzr-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
cmp "$repo/README.md" "$scratch/root/usr/share/doc/kazura/README.md"
cmp "$repo/packaging/copyright" "$scratch/root/usr/share/doc/kazura/copyright"
grep -qF "kazura_${version}_amd64.deb" "$repo/README.md" || fail "the README names another package"

# One version everywhere: the manual pages' header and the changelog's
# newest entry carry the package's.
for page in kzr_idx perusa kazura; do
    header=$(zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | head -n 1)
    [[ "$header" == ".TH "*" \"Kazura $version\" "* ]] || fail "$page.1 begins: $header"
done
newest=$(zcat "$scratch/root/usr/share/doc/kazura/changelog.gz" | head -n 1)
[[ "$newest" == "kazura ($version) "* ]] || fail "the changelog begins: $newest"

# The package's version follows the banner's, under both names. In the
# scratch directory, where a program that took the option for another
# argument would do no harm.
cd "$scratch"
for pair in "KZR_IDX 0.02a" "PERUSA 1.00"; do
    program=${pair% *}
    for name in "$program" "$(echo "$program" | tr 'A-Z' 'a-z')"; do
        printed=$("$scratch/root/usr/bin/$name" --version </dev/null) ||
            fail "$name --version ended with $?"
        [ "$printed" = "$pair (kazura $version)" ] || fail "$name --version printed: $printed"
    done
done

mkdir "$scratch/songs"
cp "$repo"/examples/songs/* "$scratch/songs/"
while read -r stamp name; do
    touch -t "$stamp" "$scratch/songs/$name"
done <"$repo/examples/song_times.txt"
cd "$scratch/songs"

# The sample job with the keys fed in: a "y" for the missing index, a blank
# to end the report. Without a controlling terminal, so that nothing reaches
# the tester's. The index of each run is kept beside its output.
run_job() {
    local kzr_idx=$1 perusa=$2 name=$3
    rm -f KZR_INDX.IDX
    printf 'y' | setsid -w "$kzr_idx" /L >"$scratch/$name.kzr_idx" ||
        fail "$kzr_idx ended with $?"
    mv KZR_INDX.IDX "$scratch/$name.idx"
    printf ' ' | setsid -w "$perusa" SAKURA.RCP >"$scratch/$name.perusa" ||
        fail "$perusa ended with $?"
}
run_job "$scratch/root/usr/bin/kzr_idx" "$scratch/root/usr/bin/perusa" packaged
run_job "$tested/KZR_IDX" "$tested/PERUSA" tested
for output in kzr_idx idx perusa; do
    cmp "$scratch/tested.$output" "$scratch/packaged.$output" ||
        fail "the packaged program's $output differs from the tested build's"
done
grep -qa $'\r\n0009:KOJO    .R36:' "$scratch/packaged.idx" || fail "the index lacks the sample songs"
# The packaged kazura writes the index KZR_IDX /L writes.
rm -f KZR_INDX.IDX
"$scratch/root/usr/bin/kazura" index --lzh . >"$scratch/packaged.kazura" </dev/null ||
    fail "the packaged kazura ended with $?"
cmp "$scratch/tested.idx" KZR_INDX.IDX || fail "the packaged kazura's index differs from KZR_IDX's"

echo "packages checked: $(basename "$deb"), $(basename "$tgz")"
