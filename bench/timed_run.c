/* Runs one command and appends its wall time in nanoseconds, its peak
 * resident memory in KB and its exit status to LOG, one line per run:
 *
 *   timed_run LOG PROGRAM [ARGUMENTS...]
 *
 * Only the time from the spawn to the end of the child counts, so the shell
 * loop around it costs nothing. Standard input and output are the caller's.
 */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: timed_run LOG PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    int error = posix_spawn(&child, argv[2], NULL, NULL, argv + 2, environ);
    if (error != 0) {
        fprintf(stderr, "timed_run: cannot start %s\n", argv[2]);
        return 2;
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long elapsed =
        (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* log = fopen(argv[1], "a");
    if (log == NULL) {
        perror(argv[1]);
        return 2;
    }
    fprintf(log, "%lld %ld %d\n", elapsed, usage.ru_maxrss, code);
    fclose(log);
    return code;
}
