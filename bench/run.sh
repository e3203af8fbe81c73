#!/usr/bin/env bash
# Measures KZR_IDX and PERUSA against minimal C programs that do only the
# system work each job cannot avoid, on a worst-case song directory.
#
#   bash bench/run.sh            # 30 runs of each program
#   BENCH_RUNS=10 bash bench/run.sh
#   BENCH_BIN_DIR=/tmp/build bash bench/run.sh   # programs built elsewhere
#   BENCH_WINDOWS=1 bash bench/run.sh   # KZR_IDX.EXE and PERUSA.EXE under wine,
#                                       # against the Win32 floors
#
# The programs run in interleaved rounds (the tool, then each floor, then
# the tool again), so that the load of a shared machine falls on all of them
# alike. Prints, for each pair: the median of the per-round ratios with their
# interquartile range (the figure to go by), the median wall time of each and
# the ratio of the medians, the load (/proc/loadavg) before and after, the
# peak resident memory of each, the system calls (in all, per song file, and
# the directory listings and stats among them), and with valgrind the user
# space instructions of each (callgrind: the same in every run). KZR_IDX is
# measured on the worst-case directory and on a typical one.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-30}

work=$(mktemp -d "${TMPDIR:-/tmp}/kazura-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The Windows programs run under wine, with a wine server kept up for the
# whole benchmark so that no run pays for starting one.
windows=${BENCH_WINDOWS:-}
launcher=()
if [ -n "$windows" ]; then
    echo "== the Windows programs and the Win32 minimal programs, under wine"
    bin_dir=${BENCH_BIN_DIR:-}
    if [ -z "$bin_dir" ]; then
        if ! (cd "$repo" && cmake --preset windows &&
            cmake --build --preset windows --target KZR_IDX PERUSA) >"$work/build.log" 2>&1; then
            grep -m 5 -E 'error|Error' "$work/build.log" >&2 || tail -n 20 "$work/build.log" >&2
            echo "the Windows build failed" >&2
            exit 1
        fi
        bin_dir=$repo/build-windows
    fi
    kzr_idx=$bin_dir/KZR_IDX.EXE
    perusa=$bin_dir/PERUSA.EXE
    export WINEPREFIX=${WINEPREFIX:-$bin_dir/wineprefix} WINEDEBUG=-all
    wine=${BENCH_WINE:-/usr/lib/wine/wine64}
    # A server already up (of a test, say) serves as well.
    "$(dirname "$wine")/wineserver" -p60 2>/dev/null || true
    launcher=("$wine")
    for program in minimal_index minimal_view; do
        x86_64-w64-mingw32-gcc -O2 -o "$work/$program.exe" "$repo/bench/win32_$program.c"
        ln -s "$program.exe" "$work/$program"
    done
else
    echo "== building the release programs and the minimal programs"
    bin_dir=${BENCH_BIN_DIR:-}
    if [ -z "$bin_dir" ]; then
        if ! (cd "$repo" && cmake --preset release &&
            cmake --build --preset release --target KZR_IDX PERUSA -j2) >"$work/build.log" 2>&1; then
            grep -m 5 -E 'error|Error' "$work/build.log" >&2 || tail -n 20 "$work/build.log" >&2
            echo "the release build failed" >&2
            exit 1
        fi
        bin_dir=$repo/build-release
    fi
    kzr_idx=$bin_dir/KZR_IDX
    perusa=$bin_dir/PERUSA
    for program in minimal_index minimal_view; do
        cc -O2 -o "$work/$program" "$repo/bench/$program.c"
    done
fi
cc -O2 -o "$work/timed_run" "$repo/bench/timed_run.c"
# The programs as they are started: under wine for the Windows build.
kzr_idx=("${launcher[@]}" "$kzr_idx")
perusa=("${launcher[@]}" "$perusa")
minimal_index=("${launcher[@]}" "$work/minimal_index")
minimal_view=("${launcher[@]}" "$work/minimal_view")

echo "== generating the worst-case directory and a typical one"
songs=$work/songs
python3 "$repo/bench/make_worst_case.py" "$songs"
# About 60 songs with their companions and a few other files, as kazura's
# benchmark makes each directory of its tree.
typical=$work/typical
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import kazura_bench
kazura_bench.typical_directory(sys.argv[2], 7)' "$repo/bench" "$typical"
echo "  typical: $(find "$typical" -maxdepth 1 -type f | wc -l) files"
cd "$songs"
song_files=$(find . -maxdepth 1 -type f | grep -cE '\.(RCP|R36|MID|STD|SNG|MM2)$')
indexed=$((song_files < 800 ? song_files : 800))
# The viewer's song: the first Recomposer song without a note file, so that
# all three note files are tried.
view_song=
for song in $(find . -maxdepth 1 -name '*.RCP' | sed 's|^\./||' | sort); do
    base=${song%.RCP}
    if [ ! -e "$base.HED" ] && [ ! -e "$base.DOC" ] && [ ! -e "$base.TXT" ]; then
        view_song=$song
        break
    fi
done
echo "$(find . -maxdepth 1 -type f | wc -l) files, $song_files of them songs;" \
    "PERUSA is shown $view_song"

# A directory changed in the moment before a run (the index just removed)
# is listed again after the key wait, since a change in the tick of its
# listing would not show in its times; a user's directory has stood longer.
# The pause is not timed.
run_index() {
    rm -f KZR_INDX.IDX
    sleep 0.02
    "$work/timed_run" "$1" "${kzr_idx[@]}" </dev/null >/dev/null
}
run_minimal_index() {
    rm -f MINIMAL.IDX
    "$work/timed_run" "$1" "${minimal_index[@]}" </dev/null >/dev/null
}
run_view() {
    "$work/timed_run" "$1" "${perusa[@]}" "$view_song" </dev/null >/dev/null
}
run_minimal_view() {
    "$work/timed_run" "$1" "${minimal_view[@]}" "$view_song" </dev/null >/dev/null
}
run_minimal_view_listing() {
    "$work/timed_run" "$1" "${minimal_view[@]}" -l "$view_song" </dev/null >/dev/null
}

# Peak resident memory in KB: /usr/bin/time where there is one, else the
# figure timed_run took from the child's rusage.
peak_memory() {
    local log=$1
    shift
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M -o "$work/memory" "$@" </dev/null >/dev/null
        cat "$work/memory"
    else
        sort -n -k2 "$log" | tail -n 1 | cut -d' ' -f2
    fi
}

# System calls of one run: the total from strace -c, then from a full trace
# the directory listings (directories opened), the stats of a path (the
# directory scan's kind), the stats of an open file, the opens and the writes.
syscall_report() {
    local label=$1 per=$2 per_name=$3
    shift 3
    # Each run starts without an index, as the timed runs do.
    rm -f KZR_INDX.IDX MINIMAL.IDX
    sleep 0.02
    strace -c -f -o "$work/summary" "$@" </dev/null >/dev/null
    rm -f KZR_INDX.IDX MINIMAL.IDX
    sleep 0.02
    strace -f -o "$work/trace" "$@" </dev/null >/dev/null
    local total
    total=$(awk '$NF == "total" { print $4 }' "$work/summary")
    awk -v label="$label" -v total="$total" -v per="$per" -v per_name="$per_name" '
        / (open|openat)\(.*O_DIRECTORY/ { listings++ }
        / (open|openat)\(/ { opens++ }
        / (fstat\(|(newfstatat|statx)\([0-9]+, "")/ { file_stats++; next }
        / (stat|lstat|newfstatat|statx)\(/ { path_stats++ }
        / write\(/ { writes++ }
        END {
            printf "  %-16s %5d system calls, %5.2f per %s\n", label, total, total / per, per_name
            printf "  %-16s %5d directory listing(s), %d path stats, %d stats of open files," \
                " %d opens, %d writes\n", "", listings, path_stats, file_stats, opens, writes
        }' "$work/trace"
}

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

# summary LABEL TOOL_LOG TOOL_KB MINIMAL_LABEL MINIMAL_LOG MINIMAL_KB [...]: the
# tool against each minimal program, round by round in the order they ran.
summary() {
    python3 - "$@" <<'EOF'
import statistics, sys
def times(path):
    return [int(line.split()[0]) / 1e6 for line in open(path)]
label, tool_log, tool_memory = sys.argv[1:4]
tool = times(tool_log)
tm = statistics.median(tool)
print(f"  {label}: median wall time {tm:.2f} ms, peak resident memory"
      f" {int(tool_memory) / 1024:.1f} MB")
rest = sys.argv[4:]
for i in range(0, len(rest), 3):
    name, log, memory = rest[i : i + 3]
    minimal = times(log)
    mm = statistics.median(minimal)
    ratios = [t / m for t, m in zip(tool, minimal)]
    q1, q2, q3 = statistics.quantiles(ratios, n=4)
    print(f"  {name}: median wall time {mm:.2f} ms, peak resident memory"
          f" {int(memory) / 1024:.1f} MB")
    print(f"    {label} / {name}: {q2:.2f}, the median of {len(ratios)} rounds' ratios"
          f" (interquartile range {q1:.2f} to {q3:.2f}); ratio of the medians {tm / mm:.2f}")
EOF
}

# User-space instructions of one run (valgrind's callgrind: the dynamic
# loader and every library included), or nothing without valgrind.
instructions() {
    command -v valgrind >/dev/null || return 0
    rm -f KZR_INDX.IDX MINIMAL.IDX
    sleep 0.02
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null |
        sed -n 's/.*refs: *//p' | tr -d ,
}
instruction_report() {
    local label=$1 floor_label=$2 tool_count=$3 floor_count=$4
    [ -n "$tool_count" ] && [ -n "$floor_count" ] || return 0
    awk -v l="$label" -v f="$floor_label" -v t="$tool_count" -v m="$floor_count" 'BEGIN {
        printf "  instructions: %s %.2f M, %s %.2f M, ratio %.2f\n", l, t / 1e6, f, m / 1e6, t / m }'
}

echo "== KZR_IDX against minimal_index on the worst case, $runs rounds; load $(load)"
run_index "$work/warm" && run_minimal_index "$work/warm"
for ((i = 0; i < runs; ++i)); do
    run_index "$work/index.log"
    run_minimal_index "$work/minimal_index.log"
done
echo "  load after: $(load)"
records=$(grep -ac "^[0-9][0-9][0-9][0-9]:" KZR_INDX.IDX || true)
echo "  KZR_INDX.IDX: $(wc -c <KZR_INDX.IDX) bytes, $records records"
rm -f KZR_INDX.IDX
index_memory=$(peak_memory "$work/index.log" "${kzr_idx[@]}")
minimal_index_memory=$(peak_memory "$work/minimal_index.log" "${minimal_index[@]}")
summary KZR_IDX "$work/index.log" "$index_memory" \
    minimal_index "$work/minimal_index.log" "$minimal_index_memory"
syscall_report KZR_IDX "$indexed" "indexed song" "${kzr_idx[@]}"
syscall_report minimal_index "$indexed" "indexed song" "${minimal_index[@]}"
if [ -z "$windows" ]; then
    instruction_report KZR_IDX minimal_index "$(instructions "${kzr_idx[@]}")" \
        "$(instructions "${minimal_index[@]}")"
fi

echo "== KZR_IDX against minimal_index on the typical directory, $runs rounds; load $(load)"
cd "$typical"
run_index "$work/warm" && run_minimal_index "$work/warm"
for ((i = 0; i < runs; ++i)); do
    run_index "$work/typical_index.log"
    run_minimal_index "$work/typical_minimal_index.log"
done
echo "  load after: $(load)"
rm -f KZR_INDX.IDX
typical_memory=$(peak_memory "$work/typical_index.log" "${kzr_idx[@]}")
typical_minimal_memory=$(peak_memory "$work/typical_minimal_index.log" "${minimal_index[@]}")
summary KZR_IDX "$work/typical_index.log" "$typical_memory" \
    minimal_index "$work/typical_minimal_index.log" "$typical_minimal_memory"
typical_songs=$(find . -maxdepth 1 -type f | grep -cE '\.(RCP|R36|MID|STD|SNG|MM2)$')
syscall_report KZR_IDX "$typical_songs" "indexed song" "${kzr_idx[@]}"
syscall_report minimal_index "$typical_songs" "indexed song" "${minimal_index[@]}"
if [ -z "$windows" ]; then
    instruction_report KZR_IDX minimal_index "$(instructions "${kzr_idx[@]}")" \
        "$(instructions "${minimal_index[@]}")"
fi
rm -f KZR_INDX.IDX MINIMAL.IDX
cd "$songs"

# minimal_view -l adds the one directory listing that a lookup in any case
# needs to find a note file missing; it shows what that listing costs.
echo "== PERUSA $view_song against minimal_view, $runs rounds; load $(load)"
run_view "$work/warm" && run_minimal_view "$work/warm" && run_minimal_view_listing "$work/warm"
for ((i = 0; i < runs; ++i)); do
    run_view "$work/view.log"
    run_minimal_view "$work/minimal_view.log"
    run_minimal_view_listing "$work/minimal_view_listing.log"
done
echo "  load after: $(load)"
view_memory=$(peak_memory "$work/view.log" "${perusa[@]}" "$view_song")
minimal_view_memory=$(peak_memory "$work/minimal_view.log" "${minimal_view[@]}" "$view_song")
listing_memory=$(peak_memory "$work/minimal_view_listing.log" "${minimal_view[@]}" -l "$view_song")
summary PERUSA "$work/view.log" "$view_memory" \
    minimal_view "$work/minimal_view.log" "$minimal_view_memory" \
    "minimal_view -l" "$work/minimal_view_listing.log" "$listing_memory"
syscall_report PERUSA 1 run "${perusa[@]}" "$view_song"
syscall_report minimal_view 1 run "${minimal_view[@]}" "$view_song"
syscall_report "minimal_view -l" 1 run "${minimal_view[@]}" -l "$view_song"
if [ -z "$windows" ]; then
    instruction_report PERUSA "minimal_view -l" "$(instructions "${perusa[@]}" "$view_song")" \
        "$(instructions "${minimal_view[@]}" -l "$view_song")"
fi
