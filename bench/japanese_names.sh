#!/usr/bin/env bash
# Times KZR_IDX and PERUSA from several builds on a typical directory whose
# songs have Japanese names in UTF-8, and gives each program's size.
#
#   bash bench/japanese_names.sh DIR...     # each DIR holds KZR_IDX and PERUSA
#   BENCH_RUNS=50 bash bench/japanese_names.sh build-release /tmp/old/build-release
#
# The directory: 120 songs (the sample RCP, MID, STD, R36 and MM2 songs under
# names such as 夏祭り07.RCP), a note file beside every third, 20 other
# files. Each build's runs alternate with the others', so they share the
# machine's noise. Prints, per build: the size of each program, and the
# median wall time of KZR_IDX (the index made anew each run) and of
# PERUSA on one song, with the interquartile range and the least time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-30}
[ $# -ge 1 ] || { echo "usage: japanese_names.sh DIR..." >&2; exit 2; }
builds=()
for dir in "$@"; do
    builds+=("$(cd "$dir" && pwd)")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kazura-japanese.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/timed_run" "$repo/bench/timed_run.c"

songs=$work/songs
mkdir "$songs"
python3 - "$repo/examples/songs" "$songs" <<'PYTHON'
import pathlib, shutil, sys
samples, songs = map(pathlib.Path, sys.argv[1:])
words = ["桜", "夏祭り", "雪国", "星空", "海辺", "夜明け", "故郷", "旅立ち", "紅葉", "月光",
         "ふるさと", "さくら", "ゆうやけ", "ハナミ", "カエル", "デンシャ"]
kinds = ["SAKURA.RCP", "FURUSATO.MID", "OGAWA.STD", "KOJO.R36", "AMAZING.MM2"]
for number in range(120):
    word = words[number % len(words)]
    sample = kinds[number % len(kinds)]
    # At most 8 bytes of Shift-JIS before the dot.
    base = f"{word[:3]}{number:02d}" if number < 100 else f"{word[:2]}{number:03d}"
    extension = sample.split(".")[1]
    shutil.copy(samples / sample, songs / f"{base}.{extension}")
    if number % 3 == 0:
        (songs / f"{base}.DOC").write_text("曲の説明\n", encoding="utf-8")
for number in range(20):
    (songs / f"メモ{number:02d}.TXT").write_text("覚え書き\n", encoding="utf-8")
PYTHON
view_song=$(cd "$songs" && ls ./*.RCP | head -n 1 | sed 's|^\./||')
echo "$(find "$songs" -type f | wc -l) files; PERUSA is shown $view_song"

cd "$songs"
for ((i = 0; i <= runs; ++i)); do
    for b in "${!builds[@]}"; do
        log=$work/$b
        [ "$i" -gt 0 ] || log=$work/warm  # the first round only warms the caches
        rm -f KZR_INDX.IDX
        "$work/timed_run" "$log.index" "${builds[$b]}/KZR_IDX" </dev/null >/dev/null
        "$work/timed_run" "$log.view" "${builds[$b]}/PERUSA" "$view_song" </dev/null >/dev/null
    done
done
records=$(grep -ac "^[0-9][0-9][0-9][0-9]:" KZR_INDX.IDX || true)
echo "KZR_INDX.IDX: $records records"

for b in "${!builds[@]}"; do
    for program in KZR_IDX PERUSA; do
        strip -o "$work/$b.$program.stripped" "${builds[$b]}/$program"
    done
    # The files outside the directory that KZR_IDX opens: the C library's
    # own (shared libraries, conversion modules, locale and time zone data).
    rm -f KZR_INDX.IDX
    opened=$(strace -f -e trace=openat -o /dev/stdout "${builds[$b]}/KZR_IDX" </dev/null 2>/dev/null |
        grep -o '"/[^"]*"' | grep -v "^\"$songs" | tr -d '"' | tr '\n' ' ' || true)
    python3 - "${builds[$b]}" "$work/$b" "$opened" <<'PYTHON'
import os, statistics, sys
build, logs, opened = sys.argv[1:]
def line(name, log):
    times = [int(row.split()[0]) / 1e6 for row in open(log)]
    q1, q2, q3 = statistics.quantiles(times, n=4)
    size = os.path.getsize(os.path.join(build, name))
    stripped = os.path.getsize(f"{logs}.{name}.stripped")
    print(f"  {name}: {size} bytes, {stripped} stripped; median {q2:.2f} ms"
          f" (interquartile {q1:.2f} to {q3:.2f}, least {min(times):.2f}, {len(times)} runs)")
print(build)
line("KZR_IDX", f"{logs}.index")
line("PERUSA", f"{logs}.view")
print(f"  KZR_IDX opens: {opened or 'nothing outside the directory'}")
PYTHON
done
