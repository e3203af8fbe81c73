/* The system work no index builder can avoid, and nothing else.
 *
 * Run inside a song directory, it does what KZR_IDX must ask of the system
 * there: one pass over the directory with a stat per entry (size, date,
 * regular file or not), then for at most 800 song files an open, one read of
 * the 404 bytes a title needs and a close, then 800 index lines of 77 bytes
 * written to a temporary file, flushed and renamed over the index, so that
 * an old index is replaced whole or not at all. No titles are built and
 * nothing is shown: the time it takes is the floor for KZR_IDX.
 *
 *   cc -O2 -o minimal_index bench/minimal_index.c && cd SONGS && minimal_index
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum { table_capacity = 2500, record_limit = 800, head_size = 404, line_size = 77 };

static char song_names[table_capacity][256];

static int is_song(const char* name) {
    static const char* const extensions[] = {".RCP", ".R36", ".MID", ".STD", ".SNG", ".MM2"};
    size_t length = strlen(name);
    if (length < 4) {
        return 0;
    }
    for (size_t i = 0; i < sizeof extensions / sizeof extensions[0]; ++i) {
        if (strcasecmp(name + length - 4, extensions[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

int main(void) {
    DIR* dir = opendir(".");
    if (dir == NULL) {
        perror("opendir");
        return 1;
    }
    int song_count = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        struct stat info;
        if (stat(entry->d_name, &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (is_song(entry->d_name) && song_count < table_capacity) {
            snprintf(song_names[song_count++], sizeof song_names[0], "%s", entry->d_name);
        }
    }
    closedir(dir);

    int records = 0;
    for (int i = 0; i < song_count && records < record_limit; ++i) {
        int fd = open(song_names[i], O_RDONLY);
        if (fd < 0) {
            continue;
        }
        unsigned char head[head_size];
        if (read(fd, head, sizeof head) > 0) {
            ++records;
        }
        close(fd);
    }

    static char lines[record_limit * line_size];
    memset(lines, ' ', sizeof lines);
    for (int i = 0; i < record_limit; ++i) {
        lines[i * line_size + line_size - 2] = '\r';
        lines[i * line_size + line_size - 1] = '\n';
    }
    int out = open("MINIMAL.$$$", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, lines, sizeof lines) != (ssize_t)sizeof lines || fsync(out) != 0 ||
        close(out) != 0 || rename("MINIMAL.$$$", "MINIMAL.IDX") != 0) {
        perror("MINIMAL.IDX");
        return 1;
    }
    return 0;
}
