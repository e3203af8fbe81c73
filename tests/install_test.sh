#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user gets: the
# programs, the lower-case names of the two, and manual pages that render.
#
#   bash tests/install_test.sh BUILD_DIR
set -euo pipefail

build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kzr-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in KZR_IDX PERUSA; do
    alias=$(echo "$program" | tr 'A-Z' 'a-z')
    [ -x "$prefix/bin/$program" ] || { echo "missing bin/$program" >&2; exit 1; }
    [ -x "$prefix/bin/$alias" ] || { echo "missing bin/$alias" >&2; exit 1; }
    page="$prefix/share/man/man1/$alias.1.gz"
    [ -f "$page" ] || { echo "missing man1/$alias.1.gz" >&2; exit 1; }
    [ -L "$prefix/share/man/man1/$program.1.gz" ] || { echo "missing man1/$program.1.gz" >&2; exit 1; }
    if command -v man >/dev/null; then
        rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION KEYS FILES "EXIT STATUS" EXAMPLE; do
            grep -q "^$section" <<<"$rendered" || { echo "$alias.1 has no $section" >&2; exit 1; }
        done
    fi
done

# kazura beside them, with its page.
[ -x "$prefix/bin/kazura" ] || { echo "missing bin/kazura" >&2; exit 1; }
page="$prefix/share/man/man1/kazura.1.gz"
[ -f "$page" ] || { echo "missing man1/kazura.1.gz" >&2; exit 1; }
if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION JSON "EXIT STATUS"; do
        grep -q "^$section" <<<"$rendered" || { echo "kazura.1 has no $section" >&2; exit 1; }
    done
fi

# The alias runs the program: the option list, status 1. Without a
# controlling terminal, so that its cursor sequences stay off the tester's.
status=0
setsid -w "$prefix/bin/kzr_idx" /? </dev/null >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "kzr_idx /? ended with $status" >&2; exit 1; }
echo "installed and checked"
