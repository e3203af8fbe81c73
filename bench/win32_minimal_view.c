/* The Win32 system work no song viewer can avoid, and nothing else: the
 * floor for PERUSA.EXE, the calls of minimal_view.c in Win32 form.
 *
 * Given one song file of the current directory: CreateFileW, a ReadFile of
 * the 6 bytes that tell its kind and CloseHandle; GetCurrentDirectoryW, and
 * the file again for its first 1000 bytes; the note files BASE.HED, BASE.DOC
 * and BASE.TXT tried in turn until one opens (1000 bytes read of it); one
 * GetFileAttributesExW for the size and date; and one WriteFile of a 1 KB
 * report to standard output.
 *
 * With -l it also lists the directory once (FindFirstFileExW and
 * FindNextFileW, names only) after the first note file fails to open, as a
 * lookup in any case must to know a file is missing.
 *
 *   x86_64-w64-mingw32-gcc -O2 -o win32_minimal_view.exe bench/win32_minimal_view.c
 *   cd SONGS && wine win32_minimal_view.exe [-l] SONG.RCP
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static int read_head(const wchar_t* name, DWORD size) {
    unsigned char data[1000];
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD got = 0;
    BOOL read = ReadFile(file, data, size, &got, NULL);
    CloseHandle(file);
    return read ? 0 : -1;
}

static void list_directory(void) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(L"*", FindExInfoBasic, &found, FindExSearchNameMatch, NULL,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    while (FindNextFileW(search, &found)) {
    }
    FindClose(search);
}

int main(int argc, char** argv) {
    int with_listing = argc == 3 && strcmp(argv[1], "-l") == 0;
    if (argc != 2 + with_listing || strlen(argv[argc - 1]) > 15) {
        fprintf(stderr, "usage: win32_minimal_view [-l] SONG\n");
        return 255;
    }
    wchar_t name[16];
    MultiByteToWideChar(CP_UTF8, 0, argv[argc - 1], -1, name, 16);
    if (read_head(name, 6) != 0) {
        fprintf(stderr, "%s: cannot open\n", argv[argc - 1]);
        return 255;
    }
    wchar_t path[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, path) == 0) {
        path[0] = L'\0';
    }
    if (read_head(name, 1000) != 0) {
        return 255;
    }

    wchar_t base[16];
    wcscpy(base, name);
    wchar_t* dot = wcschr(base, L'.');
    if (dot != NULL) {
        *dot = L'\0';
    }
    static const wchar_t* const endings[] = {L"HED", L"DOC", L"TXT"};
    for (int i = 0; i < 3; ++i) {
        wchar_t note[24];
        swprintf(note, 24, L"%ls.%ls", base, endings[i]);
        if (read_head(note, 1000) == 0) {
            break;
        }
        if (i == 0 && with_listing) {
            list_directory();
        }
    }

    WIN32_FILE_ATTRIBUTE_DATA information;
    if (!GetFileAttributesExW(name, GetFileExInfoStandard, &information)) {
        return 255;
    }
    char report[1024];
    memset(report, ' ', sizeof report);
    report[sizeof report - 1] = '\n';
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report, sizeof report, &written, NULL) ||
        written != sizeof report) {
        return 255;
    }
    return 0;
}
