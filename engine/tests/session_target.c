/* A debuggee of the engine program's sessions in the test machine.
 *   session_target lines N   N lines on standard output, one on standard
 *                            error, then exit 0
 *   session_target echo      "ready", one line from standard input back as
 *                            "got <line>", exit 0
 *   session_target loop      runs until SIGTERM, then "stopping", exit 7
 *   session_target signal    raises SIGUSR1 under a handler, "after usr1",
 *                            exit 0
 *   session_target urg       raises SIGURG under a handler ("after urg"),
 *                            then with the default action ("after default
 *                            urg"), exit 0
 *   session_target threads   starts two threads that wait, raises SIGURG
 *                            under a handler, lets the threads end, raises
 *                            it again with the default action, exit 0
 * With no parameters it first prints the values of main's locals that a
 * session evaluates at its breakpoint, then runs as "lines".
 */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t stop_requested;
static volatile sig_atomic_t usr1_seen;

static void on_term(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

static void on_usr1(int signal_number) {
    (void)signal_number;
    usr1_seen = 1;
}

static int print_lines(int count) {
    for (int i = 1; i <= count; ++i) printf("line %d of %d\n", i, count);
    fflush(stdout);
    fprintf(stderr, "a line on standard error\n");
    return 0;
}

static int echo_line(void) {
    char line[256];
    printf("ready\n");
    fflush(stdout);
    if (fgets(line, sizeof line, stdin) == NULL) return 3;
    line[strcspn(line, "\r\n")] = '\0';
    printf("got %s\n", line);
    fflush(stdout);
    return 0;
}

static int loop_until_term(void) {
    signal(SIGTERM, on_term);
    while (!stop_requested) usleep(10000);
    printf("stopping\n");
    fflush(stdout);
    return 7;
}

static int raise_usr1(void) {
    signal(SIGUSR1, on_usr1);
    raise(SIGUSR1);
    printf(usr1_seen ? "after usr1\n" : "usr1 lost\n");
    fflush(stdout);
    return usr1_seen ? 0 : 4;
}

static volatile sig_atomic_t urg_seen;

static void on_urg(int signal_number) {
    (void)signal_number;
    urg_seen = 1;
}

static int raise_urg(void) {
    signal(SIGURG, on_urg);
    raise(SIGURG);
    printf(urg_seen ? "after urg\n" : "urg lost\n");
    fflush(stdout);
    signal(SIGURG, SIG_DFL);
    raise(SIGURG);
    printf("after default urg\n");
    fflush(stdout);
    return 0;
}

static int release_pipe[2];

static void* wait_for_release(void* unused) {
    char byte;
    (void)unused;
    if (read(release_pipe[0], &byte, 1) != 1) return NULL;
    return NULL;
}

static int two_threads(void) {
    pthread_t threads[2];
    if (pipe(release_pipe) != 0) return 5;
    for (int i = 0; i < 2; ++i)
        if (pthread_create(&threads[i], NULL, wait_for_release, NULL) != 0) return 6;
    signal(SIGURG, on_urg);
    raise(SIGURG);
    if (write(release_pipe[1], "xx", 2) != 2) return 7;
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    signal(SIGURG, SIG_DFL);
    raise(SIGURG);
    printf("threads ended\n");
    fflush(stdout);
    return 0;
}

/* A record with a member and an array that a session evaluates. */
struct sample {
    int count;
    int steps[3];
};

int main(int argc, char** argv) {
    int local = 42; struct sample shown = {7, {2, 5, 11}};
    const char* mode = argc > 1 ? argv[1] : "lines";
    if (argc <= 1) {
        printf("local %d, shown.count %d, shown.steps[2] %d\n", local, shown.count, shown.steps[2]);
        fflush(stdout);
    }
    if (strcmp(mode, "lines") == 0) return print_lines(argc > 2 ? atoi(argv[2]) : 3);
    if (strcmp(mode, "echo") == 0) return echo_line();
    if (strcmp(mode, "loop") == 0) return loop_until_term();
    if (strcmp(mode, "signal") == 0) return raise_usr1();
    if (strcmp(mode, "urg") == 0) return raise_urg();
    if (strcmp(mode, "threads") == 0) return two_threads();
    return 2;
}
