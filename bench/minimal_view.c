/* The system work no song viewer can avoid, and nothing else.
 *
 * Given one song file of the current directory, it does what PERUSA must ask
 * of the system: open the file, read the 6 bytes that tell its kind and
 * close it; open it again with the current directory at hand, read its first
 * 1000 bytes and close it; try the note files BASE.HED, BASE.DOC and BASE.TXT
 * in turn until one opens (reading 1000 bytes of it); one stat for the size
 * and date; and one write of a 1 KB report to standard output. The time it
 * takes is the floor for PERUSA.
 *
 * With -l it also reads the directory once, names only, after the first note
 * file fails to open: a lookup that finds names in any case, as DOS does,
 * cannot tell that a file is missing without it.
 *
 *   cc -O2 -o minimal_view bench/minimal_view.c && cd SONGS && minimal_view [-l] SONG.RCP
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int read_head(const char* name, size_t size) {
    unsigned char data[1000];
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    ssize_t got = read(fd, data, size);
    close(fd);
    return got < 0 ? -1 : 0;
}

static void list_directory(void) {
    DIR* dir = opendir(".");
    if (dir == NULL) {
        return;
    }
    while (readdir(dir) != NULL) {
    }
    closedir(dir);
}

int main(int argc, char** argv) {
    int with_listing = argc == 3 && strcmp(argv[1], "-l") == 0;
    if (argc != 2 + with_listing || strlen(argv[argc - 1]) > 15) {
        fprintf(stderr, "usage: minimal_view [-l] SONG\n");
        return 255;
    }
    const char* name = argv[argc - 1];
    if (read_head(name, 6) != 0) {
        perror(name);
        return 255;
    }
    char path[256];
    if (getcwd(path, sizeof path) == NULL) {
        path[0] = '\0';
    }
    if (read_head(name, 1000) != 0) {
        perror(name);
        return 255;
    }

    char base[16];
    snprintf(base, sizeof base, "%s", name);
    char* dot = strchr(base, '.');
    if (dot != NULL) {
        *dot = '\0';
    }
    static const char* const endings[] = {"HED", "DOC", "TXT"};
    for (int i = 0; i < 3; ++i) {
        char note[24];
        snprintf(note, sizeof note, "%s.%s", base, endings[i]);
        if (read_head(note, 1000) == 0) {
            break;
        }
        if (i == 0 && with_listing) {
            list_directory();
        }
    }

    struct stat info;
    if (stat(name, &info) != 0) {
        perror(name);
        return 255;
    }
    char report[1024];
    memset(report, ' ', sizeof report);
    report[sizeof report - 1] = '\n';
    if (write(STDOUT_FILENO, report, sizeof report) != (ssize_t)sizeof report) {
        return 255;
    }
    return 0;
}
