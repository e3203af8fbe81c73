/* The Win32 system work no index builder can avoid, and nothing else: the
 * floor for KZR_IDX.EXE, as minimal_index.c is for the POSIX build.
 *
 * Run inside a song directory, it makes one pass over the directory with
 * FindFirstFileExW and FindNextFileW (basic information, large fetch), takes
 * each name to UTF-8 and the date of each file from the find data into local
 * time; then for at most 800 song files a CreateFileW, one ReadFile of the
 * 404 bytes a title needs and a CloseHandle; then 800 index lines of 77
 * bytes written in one WriteFile to a new temporary file, FlushFileBuffers,
 * and MoveFileExW over the index, so that an old index is replaced whole or
 * not at all. No titles are built and nothing is shown.
 *
 *   x86_64-w64-mingw32-gcc -O2 -o win32_minimal_index.exe bench/win32_minimal_index.c
 *   cd SONGS && wine win32_minimal_index.exe
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

enum { table_capacity = 2500, record_limit = 800, head_size = 404, line_size = 77 };

static wchar_t song_names[table_capacity][MAX_PATH];

static int is_song(const wchar_t* name) {
    static const wchar_t* const extensions[] = {L".RCP", L".R36", L".MID",
                                                L".STD", L".SNG", L".MM2"};
    size_t length = wcslen(name);
    if (length < 4) {
        return 0;
    }
    for (size_t i = 0; i < sizeof extensions / sizeof extensions[0]; ++i) {
        if (_wcsicmp(name + length - 4, extensions[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

int main(void) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(L"*", FindExInfoBasic, &found, FindExSearchNameMatch, NULL,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "FindFirstFileExW: %lu\n", GetLastError());
        return 1;
    }
    int song_count = 0;
    unsigned dates = 0;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0) {
            continue;
        }
        char name[4 * MAX_PATH];
        if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, found.cFileName, -1, name,
                                sizeof name, NULL, NULL) == 0) {
            continue;
        }
        SYSTEMTIME utc;
        SYSTEMTIME local;
        if (FileTimeToSystemTime(&found.ftLastWriteTime, &utc) &&
            SystemTimeToTzSpecificLocalTime(NULL, &utc, &local)) {
            dates += local.wDay;
        }
        if (is_song(found.cFileName) && song_count < table_capacity) {
            wcscpy(song_names[song_count++], found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);

    int records = 0;
    for (int i = 0; i < song_count && records < record_limit; ++i) {
        HANDLE file = CreateFileW(song_names[i], GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            continue;
        }
        unsigned char head[head_size];
        DWORD got = 0;
        if (ReadFile(file, head, sizeof head, &got, NULL) && got > 0) {
            ++records;
        }
        CloseHandle(file);
    }

    static char lines[record_limit * line_size];
    memset(lines, ' ', sizeof lines);
    for (int i = 0; i < record_limit; ++i) {
        lines[i * line_size + line_size - 2] = '\r';
        lines[i * line_size + line_size - 1] = '\n';
    }
    HANDLE out = CreateFileW(L"MINIMAL.$$$", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    if (out == INVALID_HANDLE_VALUE || !WriteFile(out, lines, sizeof lines, &written, NULL) ||
        written != sizeof lines || !FlushFileBuffers(out) || !CloseHandle(out) ||
        !MoveFileExW(L"MINIMAL.$$$", L"MINIMAL.IDX",
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fprintf(stderr, "MINIMAL.IDX: %lu\n", GetLastError());
        return 1;
    }
    return dates == 0 && song_count > 0 ? 1 : 0;
}
