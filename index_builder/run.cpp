#include "index_builder/run.h"

#include <cstdint>

#include "host/fixed_text.h"
#include "index_builder/index_file.h"
#include "index_builder/recognition.h"
#include "index_builder/scan.h"

namespace index_builder {

namespace {

// The cursor sequences go straight to the console, never to standard
// output, so that a redirected output holds the screen text alone.
void hide_cursor(host::Console& console) { console.write_direct("\033[>5h"); }
void show_cursor(host::Console& console) { console.write_direct("\033[>5l"); }

void show_banner(host::Console& console) {
    console.write("\033[2J");
    console.write("\033[45m");
    // clang-format off
    console.write("\x82l\x82`\x82j\x82" "d \x82j\x82y\x82q\x82h\x82" "c\x82w \x82r\x82\x99\x82\x93\x82\x94\x82\x85\x82\x8D Ver "  // ＭＡＫＥ ＫＺＲＩＤＸ Ｓｙｓｔｅｍ Ver
                  "0.02a \x8E\x8E"  // 0.02a 試
                  " (C) 2026 Kazura developers\n");
    // clang-format on
    console.write("\033[37m");
}

void show_option_list(host::Console& console) {
    console.write("\a\n");
    console.write("\033[31;5m\n");
    // clang-format off
    console.write("\x83I\x83v\x83V\x83\x87\x83\x93\n");  // オプション
    console.write("\t\t\x81@\x81^\x82k\x81@\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB7\x82\xE9\x81" "D\n");  // \t\t　／Ｌ　・・・ＬＺＨファイル検索する．
    console.write("\t\t\x8Ew\x92\xE8\x82\xC8\x82\xB5\x81" "E\x81" "E\x81" "E\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x8C\x9F\x8D\xF5\x82\xB5\x82\xC8\x82\xA2\x81" "D\n");  // \t\t指定なし・・・ＬＺＨファイル検索しない．
    // clang-format on
    console.write("\033[37m\n");
    console.write("\n\n");
}

void show_lzh_notice(host::Console& console) {
    console.write("\033[31;5m\033[20;0H");
    // clang-format off
    console.write("\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xF0\x97}\x90\xA7\x82\xB7\x82\xE9\x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x82\xC8\x82\xA2\x82\xCC\x82\xC5\n");  // ＬＺＨファイルを検索を抑制するオプションがないので
    console.write("\x82k\x82y\x82g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81" "D\n");  // ＬＺＨファイルを検索しません．
    console.write("\033[37m\n");
    console.write("\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\n");  // 何かキーを押してください．
    // clang-format on
    (void)console.read_key();
}

enum class OptionsOutcome : std::uint8_t { Examined, OptionList };

// A lone argument asking for help ("/?", "-?", any with "?" second) gets the
// option list; otherwise every option counts, the last one deciding.
OptionsOutcome read_options(IndexBuilderState& state, host::Console& console,
                            std::span<const char* const> arguments) {
    if (arguments.size() == 1 && arguments[0][0] != '\0' && arguments[0][1] == '?') {
        show_option_list(console);
        return OptionsOutcome::OptionList;
    }
    if (arguments.empty()) {
        show_lzh_notice(console);
    }
    for (const char* argument : arguments) {
        if (argument[0] != '/' && argument[0] != '-') {
            continue;
        }
        if (argument[1] == 'L' || argument[1] == 'l') {
            state.lzh_search = 1;
        } else {
            state.lzh_search = 0;
            show_lzh_notice(console);
        }
    }
    return OptionsOutcome::Examined;
}

// 0 when an index is there, -1 when not. A file that exists but cannot be
// read counts as there, so that the user is asked before it is replaced.
int check_index_exists(host::DosFiles& files, host::Console& console) {
    if (files.exists(index_file_name)) {
        return 0;
    }
    console.write("\033[41;5m\033[20;0H");
    // clang-format off
    console.write("KZR_INDX.IDX"
                  "\x82\xAA\x83J\x83\x8C\x83\x93\x83g\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xA9\x82\xE7\x8C\x9F\x8Fo\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "D\n");  // がカレントディレクトリから検出できません．
    console.write("\a\033[37m");
    console.write("\x8B\xAD\x90\xA7\x8D\xEC\x90\xAC\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x81" "D"  // 強制作成を行います．
                  "                      \n");
    console.write("\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "D\n");  // 何かキーを押してください．
    // clang-format on
    console.write("                          \n");
    (void)console.read_key();
    return -1;
}

// Without an index there is nothing to lose, so no key is asked for.
bool ask_to_create(host::Console& console, int index_exists) {
    console.write("\033[2;0H");
    // clang-format off
    console.write("KZR_INDX.IDX"
                  "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(y/[n])");  // を作成しますか？(y/[n])
    // clang-format on
    if (index_exists == -1) {
        return true;
    }
    const int key = console.read_key();
    return key == 'y' || key == 'Y';
}

void show_refusal(host::Console& console) {
    console.write("\033[37m");
    // clang-format off
    console.write("n\nKZR_INDX.IDX"
                  "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x8B\xAD\x90\xA7\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "D\n");  // を作成しないので強制終了します．
    // clang-format on
}

void show_work_start(const IndexBuilderState& state, host::Console& console) {
    // clang-format off
    console.write("y\tKZR_INDX.IDX"
                  "\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81" "D\n");  // を作成します．
    // clang-format on
    // Rows 20 to 23 held the notices.
    console.write("\033[20;0H");
    for (int row = 0; row < 4; ++row) {
        console.write("                                                            \n");
    }
    console.write("\033[37;5m\033[3;0H");
    // clang-format off
    console.write("\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x92\x86\x81" "D\n");  // ＩＮＤＥＸファイル作成中．
    // clang-format on
    console.write("\033[3;30H\033[31m");
    console.write(host::text_view(state.current_dir_text));
    console.write("\033[37;5m\n");
    console.write("\a\033[37m");
    console.write("\n\n");
}

void show_indexing_start(host::Console& console) {
    console.write("\033[37;5m\033[4;0H");
    // clang-format off
    console.write("\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x89\xBB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "D\n");  // 各ファイルのデータをインデックス化しています．
    // clang-format on
    console.write("\a\033[37m");
}

void show_indexing_end(host::Console& console) {
    console.write("\033[37;5m\033[4;0H");
    // clang-format off
    console.write("\x8A" "e\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83" "f\x81[\x83^\x82\xF0\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x82\xF0\x89\xBB\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "D\n");  // 各ファイルのデータをインデックスを化終了しました．
    // clang-format on
    console.write("\a\033[37m");
}

void show_completion(host::Console& console) {
    // clang-format off
    console.write("\033[3;0H"
                  "\x82h\x82m\x82" "c\x82" "d\x82w\x83t\x83@\x83" "C\x83\x8B\x8D\xEC\x90\xAC\x8FI\x97\xB9\x81" "D"  // ＩＮＤＥＸファイル作成終了．
                  "\033[37m\n");
    // clang-format on
    console.write("\a");
    console.write("\a");
}

// The index could not be created, written or put in place; the host has
// left the old one as it was.
void show_index_failure(host::Console& console, int host_error) {
    console.write("\033[41;5m\033[20;0H");
    // clang-format off
    console.write("KZR_INDX.IDX"
                  "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "F");  // を作成できません：
    // clang-format on
    console.write(host::error_text(host_error));
    console.write("\n");
    console.write("\a\033[37m");
}

// Writes the whole index into the created file. false when the host could
// not write it or put it in place.
bool write_index(IndexBuilderState& state, host::DosFiles& files, host::Console& console) {
    write_index_header(state, files, console);
    show_indexing_start(console);
    (void)index_all_songs(state, files, console);
    show_indexing_end(console);
    if (state.record_number == 1) {
        write_placeholder_records(state, files);
    }
    write_index_trailer(state, files);
    const int closed = files.close(state.index_file);
    state.index_file = -1;
    return closed == 0;
}

}  // namespace

int run_index_builder(IndexBuilderState& state, host::DosFiles& files, host::Console& console,
                      std::span<const char* const> arguments) {
    hide_cursor(console);
    show_banner(console);
    if (read_options(state, console, arguments) == OptionsOutcome::OptionList) {
        show_cursor(console);
        return status_not_created;
    }
    read_current_directory(state, files, console);
    const int index_exists = check_index_exists(files, console);
    if (!ask_to_create(console, index_exists)) {
        show_refusal(console);
        files.close_all();
        show_cursor(console);
        return status_not_created;
    }
    show_work_start(state, console);

    if (scan_directory(state, files, console) == ScanOutcome::EndProgram) {
        return status_failed;
    }

    // The index is touched only now that the scan has succeeded.
    state.index_file = files.create(index_file_name);
    const bool written = state.index_file >= 0 && write_index(state, files, console);
    if (!written) {
        const int host_error = files.last_error();
        files.close_all();
        show_index_failure(console, host_error);
        show_cursor(console);
        return status_failed;
    }
    files.close_all();
    show_completion(console);
    show_cursor(console);
    return status_completed;
}

}  // namespace index_builder
