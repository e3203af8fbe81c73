// The bytes both programs write, piece by piece, as they leave standard
// output (every LF as CR LF, so the viewer's "\r\n" arrives as CR CR LF),
// and the pieces of KZR_INDX.IDX: what the unit tests, the whole-program
// tests and the robustness tests all expect.
#ifndef KZR_TESTS_SUPPORT_SCREENS_H
#define KZR_TESTS_SUPPORT_SCREENS_H

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace screens {

// The pieces one after the other.
inline std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

// clang-format off
inline const std::string cursor_off = "\033[>5h";
inline const std::string cursor_on = "\033[>5l";
// The same on a terminal, which gets them in their VT form.
inline const std::string terminal_cursor_off = "\033[?25l";
inline const std::string terminal_cursor_on = "\033[?25h";

// --- KZR_IDX ----------------------------------------------------------------

inline const std::string banner =
    "\033[2J"                                       // clear the screen
    "\033[45m"                                      // magenta background
    "\x82l\x82`\x82j\x82" "d \x82j\x82y\x82q\x82h\x82" "c\x82w \x82r\x82\x99\x82\x93\x82\x94\x82\x85\x82\x8D Ver "  // ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver
    "0.02a \x8E\x8E"                                // 0.02a 試
    " (C) 2026 Kazura developers\r\n"               // the notice of rights
    "\033[37m";

// What /? shows after the banner.
inline const std::string option_list =
    "\a\r\n"
    "\033[31;5m\r\n"
    "\x83I\x83v\x83V\x83\x87\x83\x93\r\n"          // オプション
    "\t\t\x81@\x81^\x82k\x81@\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB7\x82\xE9\x81" "D\r\n"  // 　／Ｌ　・・・ＬＺＨファイル検索する．
    "\t\t\x8Ew\x92\xE8\x82\xC8\x82\xB5\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB5\x82\xC8\x82\xA2\x81" "D\r\n"  // 指定なし・・・ＬＺＨファイル検索しない．
    "\033[37m\r\n"
    "\r\n\r\n";

inline const std::string press_a_key =
    "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\r\n";  // 何かキーを押してください．

inline const std::string lzh_notice =
    "\033[31;5m\033[20;0H"                          // red, blinking, row 20
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xF0\x97}\x90\xA7\x82\xB7\x82\xE9\x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x82\xC8\x82\xA2\x82\xCC\x82\xC5\r\n"  // ＬＺＨファイルを検索を抑制するオプションがないので
    "\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // ＬＺＨファイルを検索しません．
    "\033[37m\r\n" +
    press_a_key;

inline const std::string missing_notice =
    "\033[41;5m\033[20;0H"                          // red background, blinking, row 20
    "KZR_INDX.IDX"
    "\x82\xAA\x83J\x83\x8C\x83\x93\x83g\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xA9\x82\xE7\x8C\x9F\x8Fo\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "D\r\n"  // がカレントディレクトリから検出できません．
    "\a\033[37m"
    "\x8B\xAD\x90\xA7\x8D\xEC\x90\xAC\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x81" "D"  // 強制作成を行います．
    "                      \r\n" +              // 22 blanks
    press_a_key +
    "                          \r\n";           // 26 blanks

inline const std::string prompt =
    "\033[2;0H"
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/[n])";  // を作成しますか？(y/[n])

inline const std::string refusal =
    "\033[37m"
    "n\r\n"                                         // the answer, whatever the key
    "KZR_INDX.IDX"
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x8B\xAD\x90\xA7\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n";  // を作成しないので強制終了します．

inline std::string work_start(const std::string& directory) {
    const std::string blank_row = std::string(60, ' ') + "\r\n";
    return "y\tKZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81" "D\r\n"  // を作成します．
           "\033[20;0H" + blank_row + blank_row + blank_row + blank_row +  // rows 20 to 23
           "\033[37;5m\033[3;0H"
           "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x92\x86\x81" "D\r\n"  // ＩＮＤＥＸファイル作成中．
           "\033[3;30H\033[31m" + directory + "\033[37;5m\r\n"
           "\a\033[37m"
           "\r\n\r\n";
}

inline const std::string progress_frame =
    "\033[10;20H0\x81\x93____________________50\x81\x93_____________________100\x81\x93"  // 0％____________________50％_____________________100％
    "\033[11;10H\x90i\x8Ds\x8F\xF3\x91\xD4\x81" "F"  // 進行状態：
    ".................................................."
    "\033[12;10H\x8D\xEC\x8B\xC6\x82\xC9\x82\xA9\x82\xA9\x82\xE9\x8E\x9E\x8A\xD4\x81" "F\x90\x94\x95" "b\x81`\x82Q\x82O\x95\xAA\x92\xF6\x81@\x81@\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xA8\x91\xD2\x82\xBF\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\r\n";  // 作業にかかる時間：数秒～２０分程　　しばらくお待ちください．

inline const std::string indexing_start =
    "\033[37;5m\033[4;0H"
    "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x89\xBB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "D\r\n"  // 各ファイルのデータをインデックス化しています．
    "\a\033[37m";

inline const std::string indexing_end =
    "\033[37;5m\033[4;0H"
    "\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x82\xF0\x89\xBB\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "D\r\n"  // 各ファイルのデータをインデックスを化終了しました．
    "\a\033[37m";

inline const std::string completion =
    "\033[3;0H"
    "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x8FI\x97\xB9\x81" "D"  // ＩＮＤＥＸファイル作成終了．
    "\033[37m\r\n"
    "\a"                                            // two bells
    "\a";

inline const std::string overflow_message =
    "\033[20;0H"
    "KZR_IDX.EXE \x82\xCC\x83T\x83|\x81[\x83g\x90\x94\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\r\n";  // のサポート数を超えています
// clang-format on

// The bar of an update: each of its cells placed on its own.
inline std::string bar(int cells) {
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
        text += "\033[11;";
        text += std::to_string(20 + cell);
        text += "Ho";
    }
    return text;
}

// The progress update after a record: the percentage of `done` song files
// out of `total`, capped at 100, and the whole bar. Worked out in whole
// hundredths, which is exact for the counts the tests use.
inline std::string progress_update(int done, int total) {
    int hundredths = done * 10000 / total;
    if (hundredths > 10000) {
        hundredths = 10000;
    }
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d.%02d", hundredths / 100, hundredths % 100);
    return "\033[12;70H" + std::string(percent) + "\x81\x93\r\n" +  // ％
           bar(hundredths / 200) + "\r\n";
}

// The update after a record that brings the work to 100 percent: the
// percentage and the whole bar of 50 cells.
inline std::string full_progress_update() { return progress_update(1, 1); }

// clang-format off
inline std::string index_failure_notice(const std::string& reason) {
    return "\033[41;5m\033[20;0H"
           "KZR_INDX.IDX"
           "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "F" +  // を作成できません：
           reason + "\r\n"
           "\a\033[37m";
}

// The same, with the host's text for `error`.
inline std::string index_failure(int error) { return index_failure_notice(std::strerror(error)); }

// --- KZR_INDX.IDX -----------------------------------------------------------

inline const std::string old_index = "#KZRIDX\r\nthe index of an earlier run\r\n\x1A";

inline std::string index_header(const std::string& directory) {
    return "#KZRIDX\r\n"
           "#Ver 01.04\r\n"
           "#\x82j\x82y\x82q\x82h\x82" "c\x82w\x97p\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X Ver0.02a \x8D\x82\x91\xAC\x89\xBB\x8E\x8E\x8D\xEC\x94\xC5\r\n"  // #ＫＺＲＩＤＸ用インデックス Ver0.02a 高速化試作版
           "#" + directory + "\r\n"
           "\r\n"
           "\r\n"
           ";\x82\xB1\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x82j\x82y\x82q\x82\xC9\x82\xCC\x82\xDD\x97L\x8C\xF8\x82\xCC\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xB7\r\n"  // ;このファイルはＫＺＲにのみ有効のインデックスファイルです
           "@DATA\r\n";
}

inline const std::string placeholders =
    "0000:--------.---:"
    "\x82\xB1\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC9\x82\xCD\x8B\xC8\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // このディレクトリには曲データがありません
    ":--/--/--:---:---\r\n"
    "0001:--------.---:"
    "[CTRL]+[D]\x82\xC5\x82\xB1\x82\xCCIDX\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7 "  // [CTRL]+[D]でこのIDXファイルを削除します
    ":--/--/--:---:---\r\n";

inline const std::string trailer = "FFFF\r\n\x1A";

// --- PERUSA -----------------------------------------------------------------

inline const std::string viewer_banner =
    "\033[2J\033[0;0H\033[47m"                      // clear, top row, white background
    "\x82j\x82\x81\x82\x9A\x82\x95\x82\x92\x82\x81"  // Ｋａｚｕｒａ
    "        "                                      // to 20 columns
    "\033[0;21H\033[46m"                            // column 21, cyan background
    "\x82o\x82" "d\x82q\x82t\x82r\x82`"             // ＰＥＲＵＳＡ
    "                                    "          // to 48 columns
    "Ver 1.00    "
    "\033[37m\r\r\n";

inline const std::string open_failure =
    "    \x81@\x83t\x83@\x83" "C\x83\x8B\x83I\x81[\x83v\x83\x93\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD"  // 　ファイルオープンに失敗しました
    "\r\r\n"
    "\x82\xDC\x82\xBD\x82\xCD\x8Ew\x92\xE8\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // または指定のファイルが見つかりません
    "\a";

// The report of a Standard MIDI File without note files: title from the
// events, then name, path, size, date, kind and the three event lines.
inline std::string midi_report(const std::string& title, const std::string& file_name,
                               const std::string& path, const std::string& size,
                               const std::string& meta_03,
                               const std::string& date_text = "1996/05/17") {
    return "\x8B\xC8\x96\xBC  (DATA)  \x81" "F" + title + "\r\r\n" +  // 曲名  (DATA)  ：
           "\x83t\x83@\x83" "C\x83\x8B\x96\xBC    \x81" "F" + file_name + "\r\r\n" +  // ファイル名    ：
           "\x83p\x83X          \x81" "F" + path + "\r\r\n" +  // パス          ：
           "\x83T\x83" "C\x83Y        \x81" "F" + size + " Bytes\r\r\n" +  // サイズ        ：
           "\x93\xFA\x95t          \x81" "F" + date_text + "\r\r\n" +  // 日付          ：
           "File Type     \x81" "FMID/STD/MFF\x81\x99Standard MIDI File\r\r\n"  // ：MID/STD/MFF☆
           "FF 01 \xB2\xCD\xDE\xDD\xC4\x81" "F\r\r\n"  // FF 01 ｲﾍﾞﾝﾄ：
           "FF 03 \xB2\xCD\xDE\xDD\xC4\x81" "F" + meta_03 + "\r\r\n" +
           "FF 06 \xB2\xCD\xDE\xDD\xC4\x81" "F\r\r\n";
}
// clang-format on

}  // namespace screens

#endif  // KZR_TESTS_SUPPORT_SCREENS_H
