#include "index_builder/run.h"

#include <cstdint>

#include "host/dos/fixed_text.h"
#include "index_builder/index_file.h"
#include "index_builder/recognition.h"
#include "index_builder/scan.h"
#include "index_builder/texts.h"

namespace index_builder {

namespace {

// The cursor sequences go straight to the console, never to standard
// output, so that a redirected output holds the screen text alone.
void hide_cursor(host::Console& console) { console.write_direct("\033[>5h"); }
void show_cursor(host::Console& console) { console.write_direct("\033[>5l"); }

void show_banner(host::Console& console) {
    console.write("\033[2J");
    console.write("\033[45m");
    console.write(banner_text);
    console.write("\033[37m");
}

void show_option_list(host::Console& console) {
    console.write("\a\n");
    console.write("\033[31;5m\n");
    console.write(option_list_lines);
    console.write("\033[37m\n");
    console.write("\n\n");
}

void show_lzh_notice(host::Console& console) {
    console.write("\033[31;5m\033[20;0H");
    console.write(lzh_notice_lines);
    console.write("\033[37m\n");
    console.write(press_a_key_text);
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
    console.write(missing_index_text);
    console.write("\a\033[37m");
    console.write(forced_creation_text);
    console.write(press_a_key_text);
    console.write("                          \n");
    (void)console.read_key();
    return -1;
}

// Without an index there is nothing to lose, so no key is asked for.
bool ask_to_create(host::Console& console, int index_exists) {
    console.write("\033[2;0H");
    console.write(creation_question_text);
    if (index_exists == -1) {
        return true;
    }
    const int key = console.read_key();
    return key == 'y' || key == 'Y';
}

void show_refusal(host::Console& console) {
    console.write("\033[37m");
    console.write(refusal_text);
}

void show_work_start(const IndexBuilderState& state, host::Console& console) {
    console.write(creation_start_text);
    // Rows 20 to 23 held the notices.
    console.write("\033[20;0H");
    for (int row = 0; row < 4; ++row) {
        console.write("                                                            \n");
    }
    console.write("\033[37;5m\033[3;0H");
    console.write(index_creation_text);
    console.write("\033[3;30H\033[31m");
    console.write(host::text_view(state.current_dir_text));
    console.write("\033[37;5m\n");
    console.write("\a\033[37m");
    console.write("\n\n");
}

void show_indexing_start(host::Console& console) {
    console.write("\033[37;5m\033[4;0H");
    console.write(indexing_start_text);
    console.write("\a\033[37m");
}

void show_indexing_end(host::Console& console) {
    console.write("\033[37;5m\033[4;0H");
    console.write(indexing_end_text);
    console.write("\a\033[37m");
}

void show_completion(host::Console& console) {
    console.write("\033[3;0H");
    console.write(completion_text);
    console.write("\033[37m\n");
    console.write("\a");
    console.write("\a");
}

// The directory could not be listed, or the index could not be created,
// written or put in place; the host has left the old index as it was.
int end_with_index_failure(host::DosFiles& files, host::Console& console) {
    const int host_error = files.last_error();
    files.close_all();
    console.write("\033[41;5m\033[20;0H");
    console.write(index_failure_text);
    console.write(host::error_text(host_error));
    console.write("\n");
    console.write("\a\033[37m");
    show_cursor(console);
    return status_failed;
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

    const ScanOutcome scanned = scan_directory(state, files, console);
    if (scanned == ScanOutcome::EndProgram) {
        return status_failed;
    }
    if (scanned == ScanOutcome::ListingFailed) {
        return end_with_index_failure(files, console);
    }

    // The index is touched only now that the scan has succeeded.
    state.index_file = files.create(index_file_name);
    const bool written = state.index_file >= 0 && write_index(state, files, console);
    if (!written) {
        return end_with_index_failure(files, console);
    }
    files.close_all();
    show_completion(console);
    show_cursor(console);
    return status_completed;
}

}  // namespace index_builder
