/* A debuggee that makes every kind of process and thread the engine
 * follows, and prints what it saw (one write per line):
 *   "task <tid>"         each task of /proc/self/task but itself, while
 *                        its two threads live;
 *   "forked <status>"    a fork child's exit code (7);
 *   "vforked <status>"   a vfork child's (8);
 *   "spawned <status>"   a posix_spawn child's (9; the program itself);
 *   "clone <errno>"      a thread clone and a process clone that fail;
 *   "execve <errno>"     an execve of a missing file;
 * then it execs the probe target beside it (probe_target32 or 64), which
 * ends with 3. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int gate[2];

static void say(const char* what, long value) {
    char line[96];
    int n = snprintf(line, sizeof line, "%s %ld\n", what, value);
    (void)!write(1, line, (size_t)n);
}

static void* waiter(void* unused) {
    char byte;
    (void)unused;
    (void)!read(gate[0], &byte, 1);
    return NULL;
}

static int neverRuns(void* unused) {
    (void)unused;
    _exit(99);
}

static int exitCode(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
    static char stack[16384] __attribute__((aligned(16)));
    pthread_t threads[2];
    char self[512];
    ssize_t length;
    pid_t pid;
    int i;

    if (argc > 1 && strcmp(argv[1], "spawned") == 0) return 9;

    /* Two threads; the tasks as the kernel lists them. */
    if (pipe(gate) != 0) return 1;
    for (i = 0; i < 2; ++i)
        if (pthread_create(&threads[i], NULL, waiter, NULL) != 0) return 1;
    {
        DIR* tasks = opendir("/proc/self/task");
        struct dirent* entry;
        while (tasks != NULL && (entry = readdir(tasks)) != NULL) {
            long tid = strtol(entry->d_name, NULL, 10);
            if (tid > 0 && tid != (long)getpid()) say("task", tid);
        }
        if (tasks != NULL) closedir(tasks);
    }
    (void)!write(gate[1], "xx", 2);
    for (i = 0; i < 2; ++i) pthread_join(threads[i], NULL);

    pid = fork();
    if (pid == 0) _exit(7);
    say("forked", exitCode(pid));

    pid = vfork();
    if (pid == 0) _exit(8);
    say("vforked", exitCode(pid));

    {
        char* words[] = {"/proc/self/exe", "spawned", NULL};
        pid_t child = -1;
        say("spawned", posix_spawn(&child, "/proc/self/exe", NULL, NULL, words, environ) == 0 ? exitCode(child) : -1);
    }

    /* A thread without its signal handlers, a process with them: EINVAL. */
    errno = 0;
    say("clone", clone(neverRuns, stack + sizeof stack - 64, CLONE_VM | CLONE_THREAD, NULL) == -1 ? errno : 0);
    errno = 0;
    say("clone", clone(neverRuns, stack + sizeof stack - 64, CLONE_SIGHAND | SIGCHLD, NULL) == -1 ? errno : 0);

    {
        char* words[] = {"/nonexistent/program", NULL};
        execve(words[0], words, environ);
        say("execve", errno);
    }

    length = readlink("/proc/self/exe", self, sizeof self - 20);
    if (length <= 0) return 1;
    self[length] = 0;
    strcpy(strrchr(self, '/') + 1, sizeof(void*) == 8 ? "probe_target64" : "probe_target32");
    {
        char* words[] = {self, NULL};
        execv(self, words);
    }
    return 1;
}
