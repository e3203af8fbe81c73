#!/usr/bin/env bash
# Runs the built PERUSA in a fresh temporary directory on one case and
# compares its whole standard output, byte for byte, and its exit status
# with what the case expects.
#
#   bash tests/viewer_program_test.sh build/PERUSA CASE [EMULATOR...]
#
# With an emulator (wine and its settings) the program is a Windows build run
# under it, which shows the directory as wine names it: drive Z: with "\".
#
# Standard output is a file, so the bytes come out as the DOS program wrote
# them: Shift-JIS and PC-98 sequences, every LF as CR LF.
set -euo pipefail

perusa=$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")
case_name=$2
shift 2
emulator=("$@")
run_perusa() { "${emulator[@]}" "$perusa" "$@"; }

# The dates of the report are local dates.
export TZ=UTC

work=$(mktemp -d "${TMPDIR:-/tmp}/perusa-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/songs"
cd "$work/songs"
dir=$(pwd -P)
if [ ${#emulator[@]} -gt 0 ]; then
    dir="Z:${dir//\//\\}"
fi

# Pieces of the expected output. Each "\r\n" of the program leaves as CR CR LF.
end=$'\r\r\n'
cursor_off() { printf '\033[>5h'; }
cursor_on() { printf '\033[>5l'; }
banner() {
    printf '\033[2J\033[0;0H\033[47m'                               # clear, top row, white
    printf '\x82\x6a\x82\x81\x82\x9a\x82\x95\x82\x92\x82\x81'       # Ｋａｚｕｒａ
    printf '%8s' ''                                                 # to 20 columns
    printf '\033[0;21H\033[46m'                                     # column 21, cyan
    printf '\x82\x6f\x82\x64\x82\x71\x82\x74\x82\x72\x82\x60'       # ＰＥＲＵＳＡ
    printf '%36s' ''                                                # to 48 columns
    printf 'Ver 1.00    \033[37m%s' "$end"                          # version, normal attribute
}
open_failure() {
    printf '    \x81\x40\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x49\x81\x5b\x83\x76\x83\x93'
    printf '\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd%s' "$end"  # 　ファイルオープンに失敗しました
    printf '\x82\xdc\x82\xbd\x82\xcd\x8e\x77\x92\xe8\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b'
    printf '\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\a'  # または指定のファイルが見つかりません
}
# The title line: label, title.
title_line() { printf '\x8b\xc8\x96\xbc  (%s)  \x81\x46%s%s' "$1" "$2" "$end"; }  # 曲名  (...)  ：
# File name, path, size and date.
file_lines() {
    printf '\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc    \x81\x46%s%s' "$1" "$end"  # ファイル名
    printf '\x83\x70\x83\x58          \x81\x46%s%s' "$dir" "$end"                  # パス
    printf '\x83\x54\x83\x43\x83\x59        \x81\x46%s Bytes%s' "$2" "$end"        # サイズ
    printf '\x93\xfa\x95\x74          \x81\x46%s%s' "1996/05/17" "$end"          # 日付
}
kind_line() { printf 'File Type     \x81\x46%s\x81\x99%s%s' "$1" "$2" "$end"; }  # ：name☆remark
data_title_line() {
    printf '\x83\x66\x81\x5b\x83\x5e\x93\xe0\x82\xcc\x8b\xc8\x96\xbc\x81\x46%s%s' "$1" "$end"
}
event_line() { printf 'FF %s \xb2\xcd\xde\xdd\xc4\x81\x46%s%s' "$1" "$2" "$end"; }  # ｲﾍﾞﾝﾄ：

dated() { touch -d '1996-05-17 12:00:00' "$@"; }

status=0
case $case_name in
recomposer_with_doc)
    # 432 bytes: identification line, title at 32, 12 memo lines of 28 at 96.
    {
        printf 'RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0'
        printf '%-64s' 'Sakura'
        printf '\x93\xfa\x96\x7b\x8c\xc3\x97\x77%20s' ''   # 日本古謡
        printf '%308s' ''
    } >SONG.RCP
    printf '\x8b\xc8\x96\xbc\x81\x46Sakura\r\n' >SONG.DOC   # 曲名：Sakura
    dated SONG.RCP
    printf ' ' | run_perusa song.rcp >"$work/output" || status=$?
    {
        cursor_off
        banner
        title_line ' DOC' $'Sakura\r'                          # the CR of the note line stays
        file_lines SONG.RCP 432
        kind_line RCP/R36 'RCM-PC98V2.0(C)COME ON MUSIC'
        data_title_line "$(printf '%-64s' Sakura)"
        printf '+------ \xda\xba\xdd\xce\xdf\xb0\xbb\xde Memo -------+%s' "$end"  # ﾚｺﾝﾎﾟｰｻﾞ
        printf '|\x93\xfa\x96\x7b\x8c\xc3\x97\x77%20s|%s' '' "$end"
        for _ in 1 2 3 4 5 6 7 8 9 10 11; do
            printf '|%28s|%s' '' "$end"
        done
        printf '|\r+%s+%s' '----------------------------' "$end"  # over the thirteenth line
        cursor_on
    } >"$work/expected"
    expected_status=0
    ;;
midi)
    {
        printf 'MThd\0\0\0\6\0\1\0\1\1\xe0MTrk\0\0\0\x15'
        printf '\0\xff\x03\x05Piano\0\xff\x01\x04Text\0\xff\x2f\0'
    } >SONG.MID
    dated SONG.MID
    # No key to read: the end of input ends the report.
    run_perusa SONG.MID </dev/null >"$work/output" || status=$?
    {
        cursor_off
        banner
        title_line DATA Piano                                  # FF 03 is longer than FF 06
        file_lines SONG.MID 43
        kind_line MID/STD/MFF 'Standard MIDI File'
        event_line 01 Text
        event_line 03 Piano
        event_line 06 ''
        cursor_on
    } >"$work/expected"
    expected_status=0
    ;;
japanese_name)
    # The host name is UTF-8; the argument reaches the viewer as Shift-JIS.
    printf 'RCM-' >'テスト.rcp'
    dated 'テスト.rcp'
    run_perusa 'テスト.rcp' </dev/null >"$work/output" || status=$?
    {
        cursor_off
        banner
        title_line DATA ''
        file_lines $'\x83\x65\x83\x58\x83\x67.RCP' 4           # テスト.RCP
        kind_line RCP/R36 RCM-
        data_title_line ''
        printf '+------ \xda\xba\xdd\xce\xdf\xb0\xbb\xde Memo -------+%s' "$end"
        printf '|\r+%s+%s' '----------------------------' "$end"
        cursor_on
    } >"$work/expected"
    expected_status=0
    ;;
missing_file)
    run_perusa NOPE.RCP </dev/null >"$work/output" || status=$?
    { cursor_off; banner; open_failure; cursor_on; } >"$work/expected"
    expected_status=255
    ;;
no_kind)
    printf 'Just text.\r\n' >X.TXT
    run_perusa X.TXT </dev/null >"$work/output" || status=$?
    { cursor_off; banner; cursor_on; } >"$work/expected"
    expected_status=255
    ;;
no_argument)
    run_perusa </dev/null >"$work/output" || status=$?
    { cursor_off; printf 'Understand file name!\a'; cursor_on; } >"$work/expected"
    expected_status=255
    ;;
two_arguments)
    run_perusa A.RCP B.RCP </dev/null >"$work/output" || status=$?
    { cursor_off; printf "Can't search file! or Over count option!\a"; cursor_on; } >"$work/expected"
    expected_status=255
    ;;
*)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac

failed=0
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status" >&2
    failed=1
fi
if ! cmp -s "$work/expected" "$work/output"; then
    echo "standard output differs (expected, then actual):" >&2
    od -c "$work/expected" >&2
    od -c "$work/output" >&2
    failed=1
fi
exit "$failed"
